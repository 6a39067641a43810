// Tests of who a local peer is must run without privileges: root reads
// every process's /proc entries, undumpable ones included, and so hides
// what a same-user core cannot see.
#pragma once

namespace tb::testing {

// False when the calling test is to run its body here: it runs as a user
// other than root. As root, runs the calling test alone in a child run of
// this program as the user nobody (a temporary home, runtime folder and
// temporary folder of its own), checks that it passed there, and returns
// true: the caller then returns at once.
bool ran_as_nobody();

}  // namespace tb::testing
