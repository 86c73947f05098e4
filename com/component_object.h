// Identity and lifetime of the component's objects: the reference count, the module's
// object count and aggregation. A stand-alone object is its own controlling unknown. An
// aggregated object hands its non-delegating unknown to the outer object at creation and
// delegates QueryInterface, AddRef and Release of all its interfaces to the outer object,
// so that only the outer object reaches its own IUnknown.
//
// A class derives from its interfaces and from ComponentObject, takes the outer unknown
// (null for none) in its constructor, returns its interfaces from findInterface and puts
// HALVIRA_DELEGATING_IUNKNOWN in its body; createComponentObject<Class> is then its
// creator for the class table (com/server_module.h).
#pragma once

#include <atomic>
#include <new>

#include "com/com_platform.h"

namespace HALVIRAImpl {

class ComponentObject {
  public:
    ComponentObject(const ComponentObject&) = delete;
    ComponentObject& operator=(const ComponentObject&) = delete;

    // The object's own IUnknown: answers IUnknown with itself and every other interface
    // through findInterface; its count is the object's life.
    IUnknown* nonDelegatingUnknown() { return &m_inner; }

  protected:
    explicit ComponentObject(IUnknown* outer);
    virtual ~ComponentObject();

    // The interface for iid (never IUnknown), or null when the object has none. No
    // reference is added.
    virtual void* findInterface(REFIID iid) = 0;

    // The controlling unknown's methods, for the interfaces of the derived class.
    HRESULT delegateQueryInterface(REFIID iid, void** object) {
        return m_controlling->QueryInterface(iid, object);
    }
    ULONG delegateAddRef() { return m_controlling->AddRef(); }
    ULONG delegateRelease() { return m_controlling->Release(); }

  private:
    class NonDelegatingUnknown : public IUnknown {
      public:
        explicit NonDelegatingUnknown(ComponentObject* owner) : m_owner(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;

      private:
        ComponentObject* m_owner;
    };

    NonDelegatingUnknown m_inner;
    IUnknown* m_controlling;  // the outer object, or m_inner
    std::atomic<ULONG> m_references;
};

// IUnknown of every interface of a ComponentObject class, sent to the controlling unknown.
#define HALVIRA_DELEGATING_IUNKNOWN                                                \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override { \
        return delegateQueryInterface(iid, object);                                \
    }                                                                              \
    ULONG STDMETHODCALLTYPE AddRef() override { return delegateAddRef(); }         \
    ULONG STDMETHODCALLTYPE Release() override { return delegateRelease(); }

// Creates a T (constructed from the outer unknown, count 1) and asks its non-delegating
// unknown for iid; the creation reference is then dropped, so a failed query destroys it.
// The class object has already refused aggregation for any iid but IUnknown.
template <class T>
HRESULT createComponentObject(IUnknown* outer, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    T* created = new (std::nothrow) T(outer);
    if (created == nullptr) return E_OUTOFMEMORY;
    IUnknown* inner = created->nonDelegatingUnknown();
    const HRESULT hr = inner->QueryInterface(iid, object);
    inner->Release();
    return hr;
}

}  // namespace HALVIRAImpl
