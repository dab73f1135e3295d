#pragma once

#include <QString>

#include <sys/types.h>

// Whether a process of another account can reach a folder a test hands to it: the rows that give
// files to another user need root, and a temporary folder that other users cannot enter (TMPDIR
// set to a private folder, 0700) keeps that user out of every folder made in it. Such a row skips
// with the reason this gives, rather than failing on what the machine cannot give it.
class OtherUserReach {
public:
    // Why user cannot enter folder (search it and every folder above it), in words for a skip;
    // "" when he can. Asked of the system by a child process running as that user.
    static QString Refusal(const QString& folder, uid_t user = 65534);
};
