// The online hall with PostgreSQL: every server process on one database
// serves every match, with the routes, replies, events, errors and limits of
// OnlineHall (site/online_hall.h): both call the same match rules
// (site/online_rules.h), and this hall only keeps, locks and wakes.
//
// The database is the truth; a process keeps in memory only the polls it
// holds. A match is a row of online_matches (its document: seats, game,
// clocks; and the columns looked up without it: code, tokens, the seats'
// last requests, the clock's deadline, the last event number and the turn),
// its events rows of online_events by number, and a key's quick pairing a
// row of online_quick. Keys are kept by their hash; a seat's token as given,
// since a key entering again gets the same token back.
//
// Ordering: every change to a match is one transaction that locks its row
// (SELECT … FOR UPDATE), changes the document, appends the events numbered
// from the row's last number, and NOTIFYs "caromi_online" with the match id
// and that number; the notification leaves with the commit. Quick pairing
// also takes a transaction-wide advisory lock first, so two keys entering on
// two processes pair once. A shot is checked and marked in flight in one
// transaction (a second shot meanwhile is 409, on any process), played on a
// shot thread with no lock held, then put in place in another transaction.
// The clock claims the rows whose deadline has come with FOR UPDATE SKIP
// LOCKED, so each shot clock and seat hold fires once across processes (and
// an event's number is the key of its row: a second writer of one fails and
// changes nothing).
//
// A poll is checked against the row, registered here, and then checked
// again, so an event committed between the two is never missed: each
// process listens on its own connection (a thread of its own) and, on a
// notification for a match with polls held here, reads their events and
// answers them. Every database call runs on the hall's threads, the shot
// threads, the clock's or the listener's, never on the network threads; a
// full queue is answered 503. A shot still in flight after the lost shot's
// time (its process went away) is given up by the clock.
#pragma once

#include <memory>
#include <string>

#include "site/online_hall.h"

namespace caromi::site {

// The ratings are read and written in the database itself, in the
// transactions that seat a key and end a game. Throws StoreError when the
// database cannot be reached.
std::unique_ptr<OnlineService> openSharedHall(HallSettings settings, OnlineHall::Log log);

}  // namespace caromi::site
