// A stand-in for the shell's link object, registered for CLSID_ShellLink in the calling
// thread's apartment while it lives, whose SetPath answers with a chosen result: the shell
// itself refuses only a null target, so a target it refuses is made here. Save writes a
// few bytes (into the stream, or the file at the path it is given), so that a saved link
// shows as a file like a real one.
#ifndef VELONAR_TESTS_SHELL_FAKE_SHELL_LINK_H
#define VELONAR_TESTS_SHELL_FAKE_SHELL_LINK_H

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace shelltest {

class FakeShellLink {
 public:
  explicit FakeShellLink(HRESULT setPathResult) {
    state() = State{setPathResult};
    registration_ = CoRegisterClassObject(CLSID_ShellLink, &factory(), CLSCTX_INPROC_SERVER,
                                          REGCLS_MULTIPLEUSE, &cookie_);
    if (FAILED(registration_)) cookie_ = 0;
  }
  ~FakeShellLink() {
    if (cookie_) CoRevokeClassObject(cookie_);
  }
  FakeShellLink(const FakeShellLink&) = delete;
  FakeShellLink& operator=(const FakeShellLink&) = delete;

  bool registered() const { return cookie_ != 0; }
  HRESULT registrationResult() const { return registration_; }
  void setPathResult(HRESULT hr) { state().setPathResult = hr; }
  int setPathCalls() const { return state().setPathCalls; }
  int saves() const { return state().saves; }
  long liveObjects() const { return state().live; }

 private:
  struct State {
    HRESULT setPathResult = S_OK;
    int setPathCalls = 0;
    int saves = 0;
    long live = 0;
  };
  static State& state() {
    static State s;
    return s;
  }

  // Both link interfaces, IPersistFile and IPersistStream on one object; every setter but
  // SetPath succeeds.
  class Link : public IShellLinkW, public IShellLinkA, public IPersistFile, public IPersistStream {
   public:
    Link() { ++state().live; }
    virtual ~Link() { --state().live; }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
      if (iid == IID_IUnknown || iid == IID_IShellLinkW)
        *out = static_cast<IShellLinkW*>(this);
      else if (iid == IID_IShellLinkA)
        *out = static_cast<IShellLinkA*>(this);
      else if (iid == IID_IPersistFile || iid == IID_IPersist)
        *out = static_cast<IPersistFile*>(this);
      else if (iid == IID_IPersistStream)
        *out = static_cast<IPersistStream*>(this);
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
    STDMETHODIMP GetPath(LPWSTR, int, WIN32_FIND_DATAW*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDList(PIDLIST_ABSOLUTE*) override { return E_NOTIMPL; }
    STDMETHODIMP SetIDList(PCIDLIST_ABSOLUTE) override { return S_OK; }
    STDMETHODIMP GetDescription(LPWSTR, int) override { return E_NOTIMPL; }
    STDMETHODIMP SetDescription(LPCWSTR) override { return S_OK; }
    STDMETHODIMP GetWorkingDirectory(LPWSTR, int) override { return E_NOTIMPL; }
    STDMETHODIMP SetWorkingDirectory(LPCWSTR) override { return S_OK; }
    STDMETHODIMP GetArguments(LPWSTR, int) override { return E_NOTIMPL; }
    STDMETHODIMP SetArguments(LPCWSTR) override { return S_OK; }
    STDMETHODIMP GetHotkey(WORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetHotkey(WORD) override { return S_OK; }
    STDMETHODIMP GetShowCmd(int*) override { return E_NOTIMPL; }
    STDMETHODIMP SetShowCmd(int) override { return S_OK; }
    STDMETHODIMP GetIconLocation(LPWSTR, int, int*) override { return E_NOTIMPL; }
    STDMETHODIMP SetIconLocation(LPCWSTR, int) override { return S_OK; }
    STDMETHODIMP SetRelativePath(LPCWSTR, DWORD) override { return S_OK; }
    STDMETHODIMP Resolve(HWND, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetPath(LPCWSTR) override { return setPath(); }

    // IShellLinkA
    STDMETHODIMP GetPath(LPSTR, int, WIN32_FIND_DATAA*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetDescription(LPSTR, int) override { return E_NOTIMPL; }
    STDMETHODIMP SetDescription(LPCSTR) override { return S_OK; }
    STDMETHODIMP GetWorkingDirectory(LPSTR, int) override { return E_NOTIMPL; }
    STDMETHODIMP SetWorkingDirectory(LPCSTR) override { return S_OK; }
    STDMETHODIMP GetArguments(LPSTR, int) override { return E_NOTIMPL; }
    STDMETHODIMP SetArguments(LPCSTR) override { return S_OK; }
    STDMETHODIMP GetIconLocation(LPSTR, int, int*) override { return E_NOTIMPL; }
    STDMETHODIMP SetIconLocation(LPCSTR, int) override { return S_OK; }
    STDMETHODIMP SetRelativePath(LPCSTR, DWORD) override { return S_OK; }
    STDMETHODIMP SetPath(LPCSTR) override { return setPath(); }

    // IPersistFile
    STDMETHODIMP GetClassID(CLSID* id) override { return *id = CLSID_ShellLink, S_OK; }
    STDMETHODIMP IsDirty() override { return S_OK; }
    STDMETHODIMP Load(LPCOLESTR, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Save(LPCOLESTR path, BOOL) override {
      ++state().saves;
      HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
      DWORD written = 0;
      WriteFile(file, "fake link", 9, &written, nullptr);
      CloseHandle(file);
      return S_OK;
    }
    STDMETHODIMP SaveCompleted(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP GetCurFile(LPOLESTR*) override { return E_NOTIMPL; }

    // IPersistStream
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream* stream, BOOL) override {
      ++state().saves;
      return stream->Write("fake link", 9, nullptr);
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

   private:
    static HRESULT setPath() {
      ++state().setPathCalls;
      return state().setPathResult;
    }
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
      auto* link = new Link;
      const HRESULT hr = link->QueryInterface(iid, out);
      link->Release();
      return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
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
