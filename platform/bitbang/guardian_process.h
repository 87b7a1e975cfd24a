#pragma once
// The guardian of an FTDI adapter (adapter_guardian.h) as a process: the program's own
// executable started again, with guardianCommand as its first argument.
//
// Supports:
//  - Starting by posix_spawn of /proc/self/exe, which is safe in a program that has threads (as
//    libusb does), in a session of its own, so that a Ctrl-C, a Ctrl-\ or the hang-up of the
//    program's terminal never reaches it; the reading end of the program's pipe as descriptor 3,
//    standard input and output on /dev/null, standard error the program's, for its one message.
//  - An environment of its own with nothing of the program's in it but what a chip model logs
//    to and a sanitizer's settings: no secret the program was given (PELLAMORVINT_MQTT_PASSWORD,
//    say) reaches it.
//  - The real adapter through libftdi1; for --bitbang without --serial, a chip model left as the
//    program left it (bit-bang mode, the latch at 00h: break, strobe and clock), which logs to
//    the file that chipModelLogVariable names, as the program's own chip models do.
//  - Ending with the program: on its word that the adapter was given back, for which the
//    program waits, so that no guardian outlives a run that ended as it should.
//  - A guardian that ends without that word (killed from outside) is found by its end of the
//    pipe, which closes with it, and waited for (endedHow).
// Does not support:
//  - Systems without /proc/self/exe; the bit-bang back-end is for Linux.

#include <string>
#include <vector>

#include "platform/bitbang/adapter_guardian.h"

namespace pellamorvint {

// The first argument that makes the program a guardian.
inline constexpr char guardianCommand[] = "--ftdi-guardian";

// What the guardian opens once the program has gone.
enum class GuardedChip { libftdi = 0, chipModel = 1 };

// Starts guardian processes of adapters of that kind.
GuardianStarter guardianProcesses(GuardedChip chip);

// The guardian's main, given the arguments after guardianCommand; its exit status.
int runGuardianProcess(const std::vector<std::string>& arguments);

}  // namespace pellamorvint
