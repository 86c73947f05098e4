// The error object, the thread's error-object slot and the thread's last-error value.
#include "error_info.h"

#include <new>

namespace {

// One object serves both interfaces, as the system's own error object does.
class ErrorObject final : public ICreateErrorInfo, public IErrorInfo {
  public:
    ErrorObject() = default;
    ErrorObject(const ErrorObject&) = delete;
    ErrorObject& operator=(const ErrorObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        if (ppvObject == nullptr) return E_POINTER;
        // Both base interfaces derive from IUnknown, so a request for it must pick one side. It
        // yields the IErrorInfo pointer whichever interface the caller came through, which keeps
        // the COM rule that an object has a single IUnknown address.
        if (riid == IID_IUnknown || riid == IID_IErrorInfo) {
            *ppvObject = static_cast<IErrorInfo*>(this);
        } else if (riid == IID_ICreateErrorInfo) {
            *ppvObject = static_cast<ICreateErrorInfo*>(this);
        } else {
            *ppvObject = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // This one override fills the AddRef slot of both base interfaces, and Release does the same,
    // so references taken through either share one count.
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&references_));
    }
    ULONG STDMETHODCALLTYPE Release() override {
        // The decision rests on the decrement's own result. Reading references_ again could touch
        // an object that another thread has released in the meantime.
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE GetGUID(GUID* pGUID) override {
        if (pGUID == nullptr) return E_INVALIDARG;
        *pGUID = guid_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSource(BSTR* pBstrSource) override {
        return copyOut(source_, pBstrSource);
    }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* pBstrDescription) override {
        return copyOut(description_, pBstrDescription);
    }
    HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* pBstrHelpFile) override {
        return copyOut(helpFile_, pBstrHelpFile);
    }
    HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* pdwHelpContext) override {
        if (pdwHelpContext == nullptr) return E_INVALIDARG;
        *pdwHelpContext = helpContext_;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetGUID(REFGUID rguid) override {
        guid_ = rguid;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR szSource) override {
        return replace(&source_, szSource);
    }
    HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR szDescription) override {
        return replace(&description_, szDescription);
    }
    HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR szHelpFile) override {
        return replace(&helpFile_, szHelpFile);
    }
    HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD dwHelpContext) override {
        helpContext_ = dwHelpContext;
        return S_OK;
    }

  private:
    // Private, so outside code can neither delete the object nor place it on the stack; Release is
    // the way to end it.
    ~ErrorObject() {
        SysFreeString(source_);
        SysFreeString(description_);
        SysFreeString(helpFile_);
    }

    // A copy of a text (null stays null).
    static HRESULT copyOut(BSTR text, BSTR* out) {
        if (out == nullptr) return E_INVALIDARG;
        *out = nullptr;
        // A text that was not set comes back as null with S_OK, which keeps it apart from
        // E_OUTOFMEMORY for a failed copy.
        if (text == nullptr) return S_OK;
        *out = SysAllocStringLen(text, SysStringLen(text));
        return *out == nullptr ? E_OUTOFMEMORY : S_OK;
    }
    // A null value drops the text and succeeds. When memory runs out the earlier text stays.
    static HRESULT replace(BSTR* text, LPOLESTR value) {
        return SysReAllocString(text, value) ? S_OK : E_OUTOFMEMORY;
    }

    // Starts at one, the reference that CreateErrorInfo passes to its caller.
    LONG volatile references_ = 1;
    GUID guid_ = GUID_NULL;
    BSTR source_ = nullptr;
    BSTR description_ = nullptr;
    BSTR helpFile_ = nullptr;
    DWORD helpContext_ = 0;
};

// The thread's error object; released when the thread ends.
struct ThreadErrorSlot {
    IErrorInfo* object = nullptr;
    ~ThreadErrorSlot() {
        if (object != nullptr) object->Release();
    }
};

thread_local ThreadErrorSlot tErrorSlot;
thread_local DWORD tLastError = 0;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
    if (pperrinfo == nullptr) return E_INVALIDARG;
    // nothrow turns an allocation failure into null, so no exception leaves this function and
    // *pperrinfo becomes null too.
    ErrorObject* object = new (std::nothrow) ErrorObject;
    *pperrinfo = object;
    return object == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT SetErrorInfo(ULONG, IErrorInfo* perrinfo) {
    // The new reference is taken before the old one is dropped. If perrinfo is already in the slot
    // with a count of 1, the count goes to 2 and back to 1 instead of reaching zero.
    if (perrinfo != nullptr) perrinfo->AddRef();
    IErrorInfo* old = tErrorSlot.object;
    tErrorSlot.object = perrinfo;
    if (old != nullptr) old->Release();
    return S_OK;
}

HRESULT GetErrorInfo(ULONG, IErrorInfo** pperrinfo) {
    if (pperrinfo == nullptr) return E_INVALIDARG;
    *pperrinfo = tErrorSlot.object;
    // No AddRef here: the slot's reference moves to the caller, who must release it. A second call
    // in a row therefore gives S_FALSE.
    tErrorSlot.object = nullptr;
    return *pperrinfo == nullptr ? S_FALSE : S_OK;
}

void SetLastError(DWORD dwErrCode) { tLastError = dwErrCode; }

DWORD GetLastError() { return tLastError; }
