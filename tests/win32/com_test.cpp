// COM initialisation and creation over the class table.
#include <thread>

#include <objbase.h>
#include <gtest/gtest.h>

namespace {

DEFINE_GUID(CLSID_TestThing, 0x1a2b3c4d, 0x0001, 0x0002, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80);
// Differs from CLSID_TestThing only in its last byte, so a lookup that compared less than the
// whole GUID would wrongly find the registered class.
DEFINE_GUID(CLSID_Unregistered, 0x1a2b3c4d, 0x0001, 0x0002, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x81);
DEFINE_GUID(IID_ITestThing, 0x5e6f7a8b, 0x0003, 0x0004, 0x11, 0x21, 0x31, 0x41, 0x51, 0x61, 0x71, 0x81);

// Goes up in the constructor and down in the destructor, so a value other than 0 after the last
// Release means a leaked object.
int g_liveObjects = 0;

struct TestThing final : IUnknown {
  // Starts at 1: the reference of whoever called new.
  ULONG refs = 1;
  TestThing() { ++g_liveObjects; }
  ~TestThing() override { --g_liveObjects; }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_ITestThing) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = this;
    // The pointer handed out carries its own reference, which the caller must release.
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because the member is gone once delete this has run.
    ULONG left = --refs;
    if (left == 0) delete this;
    return left;
  }
};

HRESULT CreateTestThing(REFIID riid, void** ppv) {
  auto* thing = new TestThing;
  HRESULT hr = thing->QueryInterface(riid, ppv);
  // Drops the reference from new. On success the count goes 1, 2, 1 and the caller holds the last
  // one. If the interface was refused it goes from 1 to 0, and the object is destroyed here.
  thing->Release();
  return hr;
}

// Registered before any static constructor, as the layers register their classes.
COM_REGISTER_CLASS(TestThing, CLSID_TestThing, CreateTestThing)

TEST(Com, CreationNeedsInitialisationOnTheCallingThread) {
  // Starts as a non-null value, so the null found afterwards must have been written by the failing
  // call.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_ITestThing, &object),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(object, nullptr);

  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // S_FALSE means the thread was already initialised, yet the call still counts and needs its own
  // CoUninitialize.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  ASSERT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_ITestThing, &object), S_OK);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(g_liveObjects, 1);
  EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u);
  EXPECT_EQ(g_liveObjects, 0);

  HRESULT other = S_OK;
  // The main thread is initialised at this point, so the failure in here shows that initialisation
  // belongs to a thread, not to the process. The join comes before other is read.
  std::thread([&] {
    void* p = nullptr;
    other = CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_ITestThing, &p);
  }).join();
  EXPECT_EQ(other, CO_E_NOTINITIALIZED);

  // Takes the count from 2 to 1, so creation still works. Only the second call ends the
  // initialisation.
  CoUninitialize();
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_ITestThing, &object), S_OK);
  static_cast<IUnknown*>(object)->Release();
  CoUninitialize();
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_ITestThing, &object),
            CO_E_NOTINITIALIZED);
}

TEST(Com, FailuresLeaveTheOutputNull) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  static int outer;  // never called: only its address matters
  struct Case {
    const CLSID* clsid;
    IUnknown* outer;
    DWORD context;
    // The last case passes a class ID here, which is a GUID that TestThing does not answer to. The
    // class is found and an object is made, and QueryInterface then refuses it.
    const IID* iid;
    HRESULT result;
  } cases[] = {
      {&CLSID_Unregistered, nullptr, CLSCTX_INPROC_SERVER, &IID_ITestThing, REGDB_E_CLASSNOTREG},
      {&CLSID_TestThing, nullptr, CLSCTX_LOCAL_SERVER, &IID_ITestThing, REGDB_E_CLASSNOTREG},
      {&CLSID_TestThing, reinterpret_cast<IUnknown*>(&outer), CLSCTX_INPROC_SERVER, &IID_ITestThing,
       CLASS_E_NOAGGREGATION},
      {&CLSID_TestThing, nullptr, CLSCTX_ALL, &CLSID_Unregistered, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(*c.clsid, c.outer, c.context, *c.iid, &object), c.result);
    EXPECT_EQ(object, nullptr);
  }
  // The object made for the refused interface must have been destroyed again.
  EXPECT_EQ(g_liveObjects, 0);
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_ITestThing, nullptr), E_POINTER);
  CoUninitialize();
}

}  // namespace
