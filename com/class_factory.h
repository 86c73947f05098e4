// The class objects of the component: one plain class factory per creatable class, built
// on the class's creator function.
#pragma once

#include <atomic>

#include "com/com_platform.h"

namespace HALVIRAImpl {

// Creates an object, aggregated when outer is not null, and returns its interface iid in
// *object (null on failure).
typedef HRESULT (*ObjectCreator)(IUnknown* outer, REFIID iid, void** object);

// Answers IUnknown and IClassFactory. A class object counts as a live object of the
// module while a client holds it.
class ClassFactory final : public IClassFactory {
  public:
    explicit ClassFactory(ObjectCreator create);
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // Null object: E_POINTER. With an outer unknown only IUnknown may be asked for
    // (CLASS_E_NOAGGREGATION otherwise); then the creator's result.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    // Adds (TRUE) or removes (FALSE) a module lock; S_OK.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

  private:
    ~ClassFactory();

    ObjectCreator m_create;
    std::atomic<ULONG> m_references;
};

// A new class object for create, asked for iid. Null object: E_POINTER; no memory:
// E_OUTOFMEMORY; an interface it lacks: E_NOINTERFACE.
HRESULT createClassObject(ObjectCreator create, REFIID iid, void** object);

}  // namespace HALVIRAImpl
