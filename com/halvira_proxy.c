/* The marshalling code of the component's interfaces as widl generates it from
 * com/halvira.idl (halvira_p.c, dlldata.c in the build tree), made one unit for the
 * Windows build. The proxies are stubless: their tables carry the interpreter's proxy
 * information. mingw-w64's C headers leave out the IUnknown proxy entries that the
 * generated tables name; they are declared here as rpcrt4 exports them. */
#define USE_STUBLESS_PROXY

#include <objbase.h>

HRESULT STDMETHODCALLTYPE IUnknown_QueryInterface_Proxy(IUnknown* This, REFIID riid,
                                                        void** ppvObject);
ULONG STDMETHODCALLTYPE IUnknown_AddRef_Proxy(IUnknown* This);
ULONG STDMETHODCALLTYPE IUnknown_Release_Proxy(IUnknown* This);

/* clang-format off */
#include "halvira_p.c"
#include "dlldata.c"
/* clang-format on */
