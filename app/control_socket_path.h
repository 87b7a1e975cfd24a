#pragma once
// Where --control=unix without a path puts its socket, and the private folder it may need.
//
// A desktop login gives each user a folder of their own for sockets, $XDG_RUNTIME_DIR
// (/run/user/UID, mode 0700), and the socket goes there: pellamorvint.sock. Root on a console,
// a login over a serial line, cron and the like have none, or an XDG_RUNTIME_DIR left over from
// another user (su keeps it); there the socket goes into a folder of its own in /tmp,
// /tmp/pellamorvint-UID, which the run makes. /tmp is everyone's: a folder there that someone
// else made first, or made open to others, could catch or block the socket, and is refused.

#include <string>

namespace pellamorvint {

inline constexpr char controlSocketName[] = "pellamorvint.sock";

// $XDG_RUNTIME_DIR/pellamorvint.sock where that names a private folder of this user's, else
// /tmp/pellamorvint-UID/pellamorvint.sock. Looks, changes nothing.
std::string defaultControlSocketPath();

// Empty when `folder` is a private folder of this user's: a folder, not a link, owned by this
// user, that nobody else may read, write or enter. Else why not.
std::string whyNoPrivateFolder(const std::string& folder);

// Makes `folder` with mode 0700 unless it is there, then checks it as whyNoPrivateFolder does.
// Empty when it is fit for the socket; else a line that says why not and what to do.
std::string makePrivateFolder(const std::string& folder);

}  // namespace pellamorvint
