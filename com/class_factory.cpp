// Class objects: creation with the aggregation rule and server locks.
#include "com/class_factory.h"

#include <new>

#include "com/module_counts.h"

namespace HALVIRAImpl {

ClassFactory::ClassFactory(ObjectCreator create) : m_create(create), m_references(1) {
    moduleObjectCreated();
}

ClassFactory::~ClassFactory() { moduleObjectDestroyed(); }

HRESULT STDMETHODCALLTYPE ClassFactory::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE ClassFactory::AddRef() { return ++m_references; }

ULONG STDMETHODCALLTYPE ClassFactory::Release() {
    const ULONG remaining = --m_references;
    if (remaining == 0) delete this;
    return remaining;
}

HRESULT STDMETHODCALLTYPE ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // An aggregated object is useful to its outer object only through its own IUnknown.
    if (outer != nullptr && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    if (m_create == nullptr) return E_UNEXPECTED;
    return m_create(outer, iid, object);
}

HRESULT STDMETHODCALLTYPE ClassFactory::LockServer(BOOL lock) {
    moduleLockServer(lock != FALSE);
    return S_OK;
}

HRESULT createClassObject(ObjectCreator create, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    ClassFactory* factory = new (std::nothrow) ClassFactory(create);
    if (factory == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
}

}  // namespace HALVIRAImpl
