// The GTK question for a host, answered by a script inside the dialog's own loop.
#include <gtk/gtk.h>

#include "dplay8_gtk.h"
#include "session_test.h"
#include "win32_gtk.h"

using namespace dplay8_test;

namespace {

// Runs a host search that has to ask the user for an address, and answers the dialog from a timer.
// EnumHosts runs the dialog's loop inside the call, so the test sets the timer first and passes it
// a Script. Answer fills in the entry and presses a button, and the script's shown flag tells the
// test that the dialog did appear.
struct Script {
  const char* text;
  bool ok;
  bool shown = false;
};

gboolean Answer(gpointer data) {
  auto* s = static_cast<Script*>(data);
  const dplay8_gtk::AddressDialogView* v = dplay8_gtk::CurrentAddressDialog();
  // The timer can fire before the dialog exists, so it keeps polling every 20 ms until there is
  // one.
  if (!v) return G_SOURCE_CONTINUE;
  s->shown = true;
  gtk_entry_set_text(GTK_ENTRY(v->entry), s->text);
  gtk_button_clicked(GTK_BUTTON(s->ok ? v->ok : v->cancel));
  return G_SOURCE_REMOVE;
}

TEST(AddressDialog, TheAnswerDecidesWhereTheSearchGoes) {
  if (!win32_gtk::Available()) GTEST_SKIP() << "no display";
  CoInitialize(nullptr);
  DPlay8SetEnumPortForTests(FreePort());
  TestPeer host, guest;
  host.Create(L"Silver");
  DPN_APPLICATION_DESC d = Desc(L"Asked For", 2);
  // The session gets a port of its own, so the search has to find it through the enumeration port
  // set above.
  IDirectPlay8Address* dev = NewAddress(nullptr, FreePort());
  ASSERT_EQ(S_OK, host.peer->Host(&d, &dev, 1, nullptr, nullptr, nullptr, 0));
  dev->Release();
  guest.Create(L"Gold");

  struct Case {
    const char* text;
    bool ok;
    HRESULT hr;
  } cases[] = {
      {"  127.0.0.1 ", true, DPNSUCCESS_PENDING},
      {"127.0.0.1", false, DPNERR_USERCANCEL},
  };
  for (auto& c : cases) {
    guest.rec.Clear();
    Script script{c.text, c.ok};
    g_timeout_add(20, &Answer, &script);
    // An address without a host name leaves the layer nobody to ask, which is what brings up the
    // question.
    IDirectPlay8Address* nowhere = NewAddress(nullptr, 0);
    DPNHANDLE h = 0;
    DPN_APPLICATION_DESC q = Desc(nullptr, 0);
    EXPECT_EQ(c.hr, guest.peer->EnumHosts(&q, nowhere, nullptr, nullptr, 0, 2, 100, 300, nullptr, &h,
                                          DPNENUMHOSTS_OKTOQUERYFORADDRESSING | DPNENUMHOSTS_NOBROADCASTFALLBACK));
    nowhere->Release();
    EXPECT_TRUE(script.shown);
    EXPECT_EQ(nullptr, dplay8_gtk::CurrentAddressDialog());
    // A cancelled question starts no search, so there is no response to wait for.
    if (c.hr != DPNSUCCESS_PENDING || !script.shown) continue;
    Event e;
    ASSERT_TRUE(guest.rec.WaitType(DPN_MSGID_ENUM_HOSTS_RESPONSE, &e));
    EXPECT_EQ(L"Asked For", e.name);
    // The first row types spaces around the address, and they must not keep the search from
    // reaching the host.
    EXPECT_EQ("127.0.0.1", e.host);
  }
  host.Destroy();
  guest.Destroy();
  CoUninitialize();
}

}  // namespace
