// The platform's own link object behind a class object registered for CLSID_ShellLink in the
// calling thread's apartment while a RecordingShellLink lives: every call goes on to the
// platform's object, and on the way the link flags are recorded, what GetFlags answered and
// what SetFlags was given. A platform whose SetFlags keeps nothing still shows what it was
// asked.
#ifndef VELONAR_TESTS_SHELL_RECORDING_SHELL_LINK_H
#define VELONAR_TESTS_SHELL_RECORDING_SHELL_LINK_H

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <vector>

namespace shelltest {

class RecordingShellLink {
 public:
  RecordingShellLink() {
    state() = State{};
    // The platform's class object first: once ours is registered, it is the only one found.
    registration_ =
        CoGetClassObject(CLSID_ShellLink, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                         reinterpret_cast<void**>(&state().platform));
    if (SUCCEEDED(registration_))
      registration_ = CoRegisterClassObject(CLSID_ShellLink, &factory(), CLSCTX_INPROC_SERVER,
                                            REGCLS_MULTIPLEUSE, &cookie_);
    if (FAILED(registration_)) cookie_ = 0;
  }
  ~RecordingShellLink() {
    if (cookie_) CoRevokeClassObject(cookie_);
    if (state().platform) state().platform->Release();
    state().platform = nullptr;
  }
  RecordingShellLink(const RecordingShellLink&) = delete;
  RecordingShellLink& operator=(const RecordingShellLink&) = delete;

  bool registered() const { return cookie_ != 0; }
  HRESULT registrationResult() const { return registration_; }
  const std::vector<DWORD>& flagsRead() const { return state().flagsRead; }
  const std::vector<DWORD>& flagsSet() const { return state().flagsSet; }
  long liveObjects() const { return state().live; }

 private:
  struct State {
    IClassFactory* platform = nullptr;
    std::vector<DWORD> flagsRead, flagsSet;
    long live = 0;
  };
  static State& state() {
    static State s;
    return s;
  }

  // Holds the platform's object and one pointer per interface it answers; what it lacks,
  // the wrapper lacks too.
  class Link : public IShellLinkW,
               public IShellLinkA,
               public IPersistFile,
               public IPersistStream,
               public IShellLinkDataList {
   public:
    explicit Link(IUnknown* inner) : inner_(inner) {
      ++state().live;
      inner_->QueryInterface(IID_IShellLinkW, reinterpret_cast<void**>(&w_));
      inner_->QueryInterface(IID_IShellLinkA, reinterpret_cast<void**>(&a_));
      inner_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file_));
      inner_->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&stream_));
      inner_->QueryInterface(IID_IShellLinkDataList, reinterpret_cast<void**>(&data_));
    }
    virtual ~Link() {
      for (IUnknown* p :
           {static_cast<IUnknown*>(w_), static_cast<IUnknown*>(a_), static_cast<IUnknown*>(file_),
            static_cast<IUnknown*>(stream_), static_cast<IUnknown*>(data_), inner_})
        if (p) p->Release();
      --state().live;
    }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
      if ((iid == IID_IUnknown || iid == IID_IShellLinkW) && w_)
        *out = static_cast<IShellLinkW*>(this);
      else if (iid == IID_IShellLinkA && a_)
        *out = static_cast<IShellLinkA*>(this);
      else if ((iid == IID_IPersistFile || iid == IID_IPersist) && file_)
        *out = static_cast<IPersistFile*>(this);
      else if (iid == IID_IPersistStream && stream_)
        *out = static_cast<IPersistStream*>(this);
      else if (iid == IID_IShellLinkDataList && data_)
        *out = static_cast<IShellLinkDataList*>(this);
      else
        return *out = nullptr, E_NOINTERFACE;
      AddRef();
      return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
      const ULONG left = --refs_;
      if (!left) delete this;
      return left;
    }

    // IShellLinkW
    STDMETHODIMP GetPath(LPWSTR p, int n, WIN32_FIND_DATAW* d, DWORD f) override {
      return w_->GetPath(p, n, d, f);
    }
    STDMETHODIMP GetIDList(PIDLIST_ABSOLUTE* l) override { return w_->GetIDList(l); }
    STDMETHODIMP SetIDList(PCIDLIST_ABSOLUTE l) override { return w_->SetIDList(l); }
    STDMETHODIMP GetDescription(LPWSTR p, int n) override { return w_->GetDescription(p, n); }
    STDMETHODIMP SetDescription(LPCWSTR p) override { return w_->SetDescription(p); }
    STDMETHODIMP GetWorkingDirectory(LPWSTR p, int n) override {
      return w_->GetWorkingDirectory(p, n);
    }
    STDMETHODIMP SetWorkingDirectory(LPCWSTR p) override { return w_->SetWorkingDirectory(p); }
    STDMETHODIMP GetArguments(LPWSTR p, int n) override { return w_->GetArguments(p, n); }
    STDMETHODIMP SetArguments(LPCWSTR p) override { return w_->SetArguments(p); }
    STDMETHODIMP GetHotkey(WORD* k) override { return w_->GetHotkey(k); }
    STDMETHODIMP SetHotkey(WORD k) override { return w_->SetHotkey(k); }
    STDMETHODIMP GetShowCmd(int* c) override { return w_->GetShowCmd(c); }
    STDMETHODIMP SetShowCmd(int c) override { return w_->SetShowCmd(c); }
    STDMETHODIMP GetIconLocation(LPWSTR p, int n, int* i) override {
      return w_->GetIconLocation(p, n, i);
    }
    STDMETHODIMP SetIconLocation(LPCWSTR p, int i) override { return w_->SetIconLocation(p, i); }
    STDMETHODIMP SetRelativePath(LPCWSTR p, DWORD r) override { return w_->SetRelativePath(p, r); }
    STDMETHODIMP Resolve(HWND h, DWORD f) override { return w_->Resolve(h, f); }
    STDMETHODIMP SetPath(LPCWSTR p) override { return w_->SetPath(p); }

    // IShellLinkA
    STDMETHODIMP GetPath(LPSTR p, int n, WIN32_FIND_DATAA* d, DWORD f) override {
      return a_->GetPath(p, n, d, f);
    }
    STDMETHODIMP GetDescription(LPSTR p, int n) override { return a_->GetDescription(p, n); }
    STDMETHODIMP SetDescription(LPCSTR p) override { return a_->SetDescription(p); }
    STDMETHODIMP GetWorkingDirectory(LPSTR p, int n) override {
      return a_->GetWorkingDirectory(p, n);
    }
    STDMETHODIMP SetWorkingDirectory(LPCSTR p) override { return a_->SetWorkingDirectory(p); }
    STDMETHODIMP GetArguments(LPSTR p, int n) override { return a_->GetArguments(p, n); }
    STDMETHODIMP SetArguments(LPCSTR p) override { return a_->SetArguments(p); }
    STDMETHODIMP GetIconLocation(LPSTR p, int n, int* i) override {
      return a_->GetIconLocation(p, n, i);
    }
    STDMETHODIMP SetIconLocation(LPCSTR p, int i) override { return a_->SetIconLocation(p, i); }
    STDMETHODIMP SetRelativePath(LPCSTR p, DWORD r) override { return a_->SetRelativePath(p, r); }
    STDMETHODIMP SetPath(LPCSTR p) override { return a_->SetPath(p); }

    // IPersistFile
    STDMETHODIMP GetClassID(CLSID* id) override { return file_->GetClassID(id); }
    STDMETHODIMP IsDirty() override { return file_->IsDirty(); }
    STDMETHODIMP Load(LPCOLESTR p, DWORD m) override { return file_->Load(p, m); }
    STDMETHODIMP Save(LPCOLESTR p, BOOL r) override { return file_->Save(p, r); }
    STDMETHODIMP SaveCompleted(LPCOLESTR p) override { return file_->SaveCompleted(p); }
    STDMETHODIMP GetCurFile(LPOLESTR* p) override { return file_->GetCurFile(p); }

    // IPersistStream (GetClassID and IsDirty are IPersistFile's, which both share)
    STDMETHODIMP Load(IStream* s) override { return stream_->Load(s); }
    STDMETHODIMP Save(IStream* s, BOOL c) override { return stream_->Save(s, c); }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* n) override { return stream_->GetSizeMax(n); }

    // IShellLinkDataList: the flags recorded.
    STDMETHODIMP AddDataBlock(void* b) override { return data_->AddDataBlock(b); }
    STDMETHODIMP CopyDataBlock(DWORD s, void** b) override { return data_->CopyDataBlock(s, b); }
    STDMETHODIMP RemoveDataBlock(DWORD s) override { return data_->RemoveDataBlock(s); }
    STDMETHODIMP GetFlags(DWORD* flags) override {
      const HRESULT hr = data_->GetFlags(flags);
      if (SUCCEEDED(hr) && flags) state().flagsRead.push_back(*flags);
      return hr;
    }
    STDMETHODIMP SetFlags(DWORD flags) override {
      state().flagsSet.push_back(flags);
      return data_->SetFlags(flags);
    }

   private:
    IUnknown* inner_;
    IShellLinkW* w_ = nullptr;
    IShellLinkA* a_ = nullptr;
    IPersistFile* file_ = nullptr;
    IPersistStream* stream_ = nullptr;
    IShellLinkDataList* data_ = nullptr;
    ULONG refs_ = 1;
  };

  class Factory : public IClassFactory {
   public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
      if (iid != IID_IUnknown && iid != IID_IClassFactory) return *out = nullptr, E_NOINTERFACE;
      *out = this;
      return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }  // static: never freed
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
      *out = nullptr;
      if (outer) return CLASS_E_NOAGGREGATION;
      IUnknown* inner = nullptr;
      HRESULT hr =
          state().platform->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&inner));
      if (FAILED(hr)) return hr;
      auto* link = new Link(inner);
      hr = link->QueryInterface(iid, out);
      link->Release();
      return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override { return state().platform->LockServer(lock); }
  };
  static Factory& factory() {
    static Factory f;
    return f;
  }

  DWORD cookie_ = 0;
  HRESULT registration_ = E_FAIL;
};

}  // namespace shelltest

#endif
