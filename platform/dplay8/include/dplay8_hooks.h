// Test hooks of the network layer; the game never calls them.
#pragma once

#include <functional>
#include <string>

#include <windows.h>

// The UDP port that hosts listen on for enumeration queries (0 restores the default).
void DPlay8SetEnumPortForTests(WORD port);
WORD DPlay8GetEnumPort();
// Milliseconds without an answer after which a peer counts as gone (0 restores the
// default of a few seconds). Applies to connections made afterwards.
void DPlay8SetTimeoutForTests(DWORD ms);

// Asks the user for a host name or address when the game lets the layer ask (the
// OKTOQUERYFORADDRESSING flags). Answers false when the user cancelled; an empty host
// means a search of the local network. Without a function (no display), the layer takes
// an empty host.
using DPlay8AddressQuery = std::function<bool(std::string& host)>;
void DPlay8SetAddressQuery(DPlay8AddressQuery query);

// The next datagram that brings a joining guest its welcome is lost on arrival, as if the
// network had dropped it (the host sends it again); the count of welcomes lost so far.
void DPlay8LoseNextWelcomeForTests();
unsigned DPlay8WelcomesLostForTests();

struct IDirectPlay8Peer;
// Received messages a peer has dropped because its program was not keeping up with one
// sender (too many waiting for the handler, or kept and not returned).
unsigned long long DPlay8DroppedMessagesForTests(IDirectPlay8Peer* peer);
// Stops (true) or resumes (false) all network traffic of a peer, as if its computer had
// vanished: nothing is sent, received or answered.
void DPlay8SuspendNetworkForTests(IDirectPlay8Peer* peer, bool suspended);
