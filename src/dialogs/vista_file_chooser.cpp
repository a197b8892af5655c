// VistaFileChooser: the common item dialog in its open and save forms, with filters, options
// and added check boxes.
#include "bridge/bridge.h"

#include <shobjidl.h>
#include "dialogs/dialogs.h"

namespace velonar {
namespace {

constexpr DWORD kDialogClassContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD kOptionsGroupId = 100000;

// The dialog takes texts it shows, never null ones.
const wchar_t* orEmpty(const OwnedWideString& text) {
  return text ? text.get() : L"";
}

struct DialogRequest {
  HWND owner;
  const wchar_t* title;
  const wchar_t* okLabel;
  const wchar_t* folder;
  const wchar_t* fileName;
  const wchar_t* defaultExtension;
  jint setOptions;
  jint clearOptions;
  bool save;
  const COMDLG_FILTERSPEC* filters;  // null: no filters at all
  UINT filterCount;
  jint filterIndex;
  const Buffer<OwnedWideString>* labels;
  jsize boxCount;
  jboolean* states;  // may be null
  jsize stateCount;  // boxes from this index on have no state: unticked, not read back
};

// The two shell functions of a dialog.
struct ShellItemFunctions {
  decltype(&::SHCreateItemFromParsingName) createItem;
  decltype(&::SHCreateShellItemArrayFromShellItem) createItemArray;
};

ShellItemFunctions loadShellItemFunctions() {
  OptionalLookups lookups;
  return {VELONAR_OPTIONAL(SHCreateItemFromParsingName).in(lookups),
          VELONAR_OPTIONAL(SHCreateShellItemArrayFromShellItem).in(lookups)};
}

// The dialog in the form asked for: the open form is kept as itself for its results.
struct ChooserDialog {
  ComPtr<IFileDialog> saveDialog;
  ComPtr<IFileOpenDialog> openDialog;
  IFileDialog* get() const { return saveDialog ? saveDialog.get() : openDialog.get(); }
};

template <class I>
HRESULT createDialog(REFCLSID kind, REFIID iid, ComPtr<I>& dialog) {
  OutParam made(dialog);
  const HRESULT hr = CoCreateInstance(kind, nullptr, kDialogClassContext, iid, made);
  made.adoptIf(SUCCEEDED(hr));
  return hr;
}

HRESULT createDialog(bool save, ChooserDialog& dialog) {
  return save ? createDialog(CLSID_FileSaveDialog, IID_IFileDialog, dialog.saveDialog)
              : createDialog(CLSID_FileOpenDialog, IID_IFileOpenDialog, dialog.openDialog);
}

void applyOptions(IFileDialog* dialog, const DialogRequest& r) {
  FILEOPENDIALOGOPTIONS options = 0;
  if (FAILED(dialog->GetOptions(&options))) return;
  // Clearing wins over setting for a flag named in both.
  dialog->SetOptions((options | static_cast<DWORD>(r.setOptions)) &
                     ~static_cast<DWORD>(r.clearOptions));
}

void applyFilters(IFileDialog* dialog, const DialogRequest& r) {
  if (!r.filters) return;
  dialog->SetFileTypes(r.filterCount, r.filters);
  if (r.filterIndex >= 0) dialog->SetFileTypeIndex(static_cast<UINT>(r.filterIndex) + 1);
}

// The check boxes, ids 1 to boxCount, grouped under "Options:" when there are several; the
// customisation that holds them, or none.
ComPtr<IFileDialogCustomize> addCheckBoxes(IFileDialog* dialog, const DialogRequest& r) {
  ComPtr<IFileDialogCustomize> customize;
  OutParam queried(customize);
  if (r.boxCount <= 0 ||
      !queried.adoptIf(SUCCEEDED(dialog->QueryInterface(IID_IFileDialogCustomize, queried))))
    return customize;
  const bool grouped = r.boxCount > 1;
  if (grouped) customize->StartVisualGroup(kOptionsGroupId, L"Options:");
  for (jsize i = 0; i < r.boxCount; ++i) {
    const BOOL ticked = i < r.stateCount && r.states[i];
    customize->AddCheckButton(static_cast<DWORD>(i) + 1, orEmpty((*r.labels)[i]), ticked);
  }
  if (grouped) customize->EndVisualGroup();
  return customize;
}

void applyTexts(IFileDialog* dialog, const DialogRequest& r, const ShellItemFunctions& shell) {
  if (r.defaultExtension) dialog->SetDefaultExtension(r.defaultExtension);
  if (r.title) dialog->SetTitle(r.title);
  if (r.okLabel) dialog->SetOkButtonLabel(r.okLabel);
  // The dialog must not start from what it remembered of an earlier use.
  dialog->ClearClientData();
  if (r.folder) {
    ComPtr<IShellItem> folder;
    OutParam made(folder);
    if (made.adoptIf(SUCCEEDED(shell.createItem(r.folder, nullptr, IID_IShellItem, made))))
      dialog->SetFolder(folder.get());
  }
  if (r.fileName) dialog->SetFileName(r.fileName);
}

// The final states of the boxes that have a state.
void readCheckBoxes(const ComPtr<IFileDialogCustomize>& customize, const DialogRequest& r) {
  if (!customize) return;
  for (jsize i = 0; i < r.boxCount && i < r.stateCount; ++i) {
    BOOL ticked = FALSE;
    if (SUCCEEDED(customize->GetCheckButtonState(static_cast<DWORD>(i) + 1, &ticked)))
      r.states[i] = ticked ? JNI_TRUE : JNI_FALSE;
  }
}

// What the user chose: the open form's items, or the save form's one item as an array; the
// HRESULT of the step that failed in `hr`.
ComPtr<IShellItemArray> chosenItems(const ChooserDialog& dialog, const ShellItemFunctions& shell,
                                    HRESULT& hr) {
  ComPtr<IShellItemArray> items;
  OutParam chosen(items);
  if (dialog.openDialog) {
    chosen.adoptIf(SUCCEEDED(hr = dialog.openDialog->GetResults(chosen)));
    return items;
  }
  ComPtr<IShellItem> item;
  OutParam result(item);
  if (result.adoptIf(SUCCEEDED(hr = dialog.saveDialog->GetResult(result))))
    chosen.adoptIf(SUCCEEDED(hr = shell.createItemArray(item.get(), IID_IShellItemArray, chosen)));
  return items;
}

// Shows the dialog once; the chosen items, or nothing on cancel or failure, with the code of
// why in `failure` (1223, ERROR_CANCELLED, for a cancel).
ComPtr<IShellItemArray> showDialog(const DialogRequest& r, DWORD& failure) {
  const ShellItemFunctions shell = loadShellItemFunctions();
  if (!shell.createItem || !shell.createItemArray) {
    failure = kNoSuchFunction;
    return {};
  }
  ChooserDialog dialog;
  HRESULT hr = createDialog(r.save, dialog);
  if (SUCCEEDED(hr)) {
    applyOptions(dialog.get(), r);
    applyFilters(dialog.get(), r);
    const ComPtr<IFileDialogCustomize> customize = addCheckBoxes(dialog.get(), r);
    applyTexts(dialog.get(), r, shell);
    if (SUCCEEDED(hr = dialog.get()->Show(r.owner))) {
      readCheckBoxes(customize, r);
      ComPtr<IShellItemArray> items = chosenItems(dialog, shell, hr);
      if (items) return items;
    }
  }
  failure = codeOfHresult(hr);
  return {};
}

// The filters of a dialog: only complete name/pattern pairs, their texts, and the records
// that point at those texts.
struct Filters {
  Buffer<OwnedWideString> names, patterns;
  Buffer<COMDLG_FILTERSPEC> entries;
  jsize count = 0;
};

void copyFilters(JNIEnv* env, DialogCopies& copies, jobjectArray filterNames,
                 jobjectArray filterPatterns, Filters& filters) {
  filters.count = env->GetArrayLength(filterNames);
  const jsize patternCount = filterPatterns ? env->GetArrayLength(filterPatterns) : 0;
  if (patternCount < filters.count) filters.count = patternCount;
  filters.names = copies.elements(filterNames, filters.count);
  filters.patterns = copies.elements(filterPatterns, filters.count);
  filters.entries = Buffer<COMDLG_FILTERSPEC>(static_cast<size_t>(filters.count));
  if (!filters.entries) copies.fail();
  // Each entry: its name, then its pattern.
  for (jsize i = 0; i < filters.count && !copies.failed(); ++i)
    filters.entries[i] = {orEmpty(filters.names[i]), orEmpty(filters.patterns[i])};
}

// The labels of the check boxes to add, one box each.
struct CheckBoxLabels {
  Buffer<OwnedWideString> texts;
  jsize count = 0;
};

void copyCheckBoxLabels(JNIEnv* env, DialogCopies& copies, jobjectArray labels,
                        CheckBoxLabels& boxes) {
  boxes.count = env->GetArrayLength(labels);
  boxes.texts = copies.elements(labels, boxes.count);
}

// The file system paths of the chosen items, in their order; an item without one leaves its
// element null. Null when the array or one of its strings cannot be made (14 in `failure`),
// or the items cannot be counted.
jobjectArray chosenPaths(JNIEnv* env, IShellItemArray* items, DWORD& failure) {
  failure = kVmRefused;
  const jclass stringClass = keptClass(env, KeptClass::String);
  if (!stringClass) return nullptr;
  DWORD count = 0;
  if (const HRESULT hr = items->GetCount(&count); FAILED(hr)) {
    failure = codeOfHresult(hr);
    return nullptr;
  }
  LocalRef<jobjectArray> result(
      env, env->NewObjectArray(static_cast<jsize>(count), stringClass, nullptr));
  if (!result) return nullptr;
  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IShellItem> item;
    OutParam itemAt(item);
    if (!itemAt.adoptIf(SUCCEEDED(items->GetItemAt(i, itemAt)))) continue;
    CoTaskMemory<wchar_t*> path;
    OutParam named(path);
    if (!named.adoptIf(SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, named))) || !path ||
        !path.get()[0])
      continue;
    LocalRef<jstring> text(env, newJavaString(env, path.get()));
    if (!text) return nullptr;
    env->SetObjectArrayElement(result.get(), static_cast<jsize>(i), text.get());
  }
  return result.release();
}

}  // namespace
}  // namespace velonar

using namespace velonar;

extern "C" void JNICALL VELONAR_JNI(VistaFileChooser, initialize0)(JNIEnv*, jclass) {
  // The apartment stays open for the thread's life: every dialog of this thread needs it. A
  // thread in another model keeps the apartment it has; any other failure is recorded.
  const HRESULT hr = CoInitialize(nullptr);
  if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) VELONAR_RECORD(codeOfHresult(hr));
}

extern "C" jobjectArray JNICALL VELONAR_JNI(VistaFileChooser, displayDialog0)(
    JNIEnv* env, jclass, jlong owner, jstring title, jstring okLabel, jstring folder,
    jstring fileName, jint setOptions, jint clearOptions, jboolean save, jstring defaultExtension,
    jobjectArray filterNames, jobjectArray filterPatterns, jint filterIndex,
    jobjectArray checkBoxLabels, jbooleanArray checkBoxStates) {
  // The library's own common controls 6 for the whole dialog, whatever the process's manifest.
  ActiveContext controls(commonControlsContext());
  // Every text is copied before anything is touched; the dialog is not shown when one copy
  // fails (see DialogCopies).
  DialogCopies copies(env);
  Filters filters;
  if (filterNames) copyFilters(env, copies, filterNames, filterPatterns, filters);
  CheckBoxLabels boxes;
  if (checkBoxLabels && !copies.failed()) copyCheckBoxLabels(env, copies, checkBoxLabels, boxes);
  OwnedWideString titleText = copies.text(title);
  OwnedWideString okText = copies.text(okLabel);
  // The folder and the file name are names: cut at a U+0000, the dialog would open another.
  OwnedWideString folderText = copies.name(folder);
  OwnedWideString fileNameText = copies.name(fileName);
  OwnedWideString extensionText = copies.text(defaultExtension);
  if (copies.failed()) return VELONAR_FAILED(copies.failure(), nullptr);

  // Released with mode 0 when this native ends: the final states go back to Java.
  JavaArrayElements<jboolean> states(env, checkBoxLabels ? checkBoxStates : nullptr, 0);
  if (!states && env->ExceptionCheck()) return VELONAR_FAILED(kVmRefused, nullptr);

  const DialogRequest request{.owner = ownerWindow(owner),
                              .title = titleText.get(),
                              .okLabel = okText.get(),
                              .folder = folderText.get(),
                              .fileName = fileNameText.get(),
                              .defaultExtension = extensionText.get(),
                              .setOptions = setOptions,
                              .clearOptions = clearOptions,
                              .save = save != JNI_FALSE,
                              .filters = filterNames ? filters.entries.get() : nullptr,
                              .filterCount = static_cast<UINT>(filters.count),
                              .filterIndex = filterIndex,
                              .labels = &boxes.texts,
                              .boxCount = boxes.count,
                              .states = states.get(),
                              .stateCount = states.length()};
  DWORD failure = 0;
  ComPtr<IShellItemArray> items = showDialog(request, failure);
  jobjectArray paths = items ? chosenPaths(env, items.get(), failure) : nullptr;
  return paths ? paths : VELONAR_FAILED(failure, nullptr);
}
