// Reference counting and aggregation of the component's objects.
#include "com/component_object.h"

#include "com/module_counts.h"

namespace HALVIRAImpl {

ComponentObject::ComponentObject(IUnknown* outer)
    : m_inner(this), m_controlling(outer != nullptr ? outer : &m_inner), m_references(1) {
    moduleObjectCreated();
}

ComponentObject::~ComponentObject() { moduleObjectDestroyed(); }

HRESULT STDMETHODCALLTYPE ComponentObject::NonDelegatingUnknown::QueryInterface(REFIID iid,
                                                                                void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown) {
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    void* found = m_owner->findInterface(iid);
    if (found == nullptr) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The reference goes to the controlling unknown, as every interface pointer's does.
    *object = found;
    static_cast<IUnknown*>(found)->AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE ComponentObject::NonDelegatingUnknown::AddRef() {
    return ++m_owner->m_references;
}

ULONG STDMETHODCALLTYPE ComponentObject::NonDelegatingUnknown::Release() {
    const ULONG remaining = --m_owner->m_references;
    if (remaining == 0) delete m_owner;
    return remaining;
}

}  // namespace HALVIRAImpl
