// COM basics of the Win32 stand-in: IUnknown, initialisation and object creation over a
// table of the classes that the layer implements.
#pragma once

#include "windows.h"

#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define PURE = 0

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL (CLSCTX_INPROC | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#ifndef CLASS_E_NOAGGREGATION
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#endif

DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// The base of every interface: objects are reference counted and destroy themselves on
// their last Release.
struct IUnknown {
  STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) PURE;
  STDMETHOD_(ULONG, AddRef)() PURE;
  STDMETHOD_(ULONG, Release)() PURE;

  virtual ~IUnknown() = default;  // run by the object's own last Release
};
typedef IUnknown* LPUNKNOWN;

// Initialisation counts per thread, as an apartment does: the first CoInitialize of a
// thread returns S_OK, every further one S_FALSE, and each wants its CoUninitialize.
HRESULT WINAPI CoInitialize(LPVOID pvReserved);
void WINAPI CoUninitialize(void);

// Creates an object of a registered class. Results: S_OK; E_POINTER without ppv;
// CO_E_NOTINITIALIZED on a thread that has not called CoInitialize; CLASS_E_NOAGGREGATION
// with an outer object; REGDB_E_CLASSNOTREG for a class that is not registered or a context
// without CLSCTX_INPROC_SERVER or CLSCTX_INPROC_HANDLER; otherwise what the class's create
// function returns. *ppv is null on every failure.
HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                LPVOID* ppv);

// The class table. A layer registers each class it implements with a function that makes
// a new object and hands out the interface riid of it through *ppv (with one reference),
// or fails with *ppv null. Registering a class again replaces its function.
//
// The game creates objects during static initialisation, so a layer registers its classes
// before any C++ static constructor runs: use COM_REGISTER_CLASS at namespace scope in a
// source file that the program links (an object library, or a file that something the
// game calls lives in).
typedef HRESULT (*CoCreateFunction)(REFIID riid, void** ppv);
void CoRegisterClassCreateFunction(REFCLSID rclsid, CoCreateFunction create);

#define COM_REGISTER_CLASS(tag, clsid, create)                                        \
  [[gnu::constructor(200)]] static void ComRegisterClass_##tag() {                     \
    CoRegisterClassCreateFunction(clsid, create);                                      \
  }
