#pragma once

#include <QString>

namespace tavrin::platform {

// Folders in which we keep what another user must not reach or replace (the instance lock and
// socket, the daemon's settings). A folder of another user's, or one others can write, lets its
// owner swap what we make there for his own; nothing is made in such a folder. Who can write it
// is FolderJudge's answer: its mode and the ACL entries under the ACL's mask.
class OwnFolders {
public:
    // Makes the folder when it is missing (0700, with its missing parents) and answers why it
    // cannot be used: "" when it is a folder of ours that no one else can write, or when it is not
    // there or no folder at all (making anything in it fails on its own then). Else a sentence
    // for the user naming the folder, its owner and what to do.
    static QString Take(const QString& path);
    // The same check, making nothing.
    static QString Refusal(const QString& path);
    // The same check of a folder opened (a descriptor for its name alone will do), path naming it.
    static QString RefusalOf(int fd, const QString& path);
    // The way from the root down to the data folder (ProgramPathCheck judges it), then the
    // profile's own folder (the Library's parent) and the Library, taken in that order: the first
    // refusal, or "". Nothing is made in a folder that is refused, nor below one; nothing at all
    // while the profile's base is gone (Gone), which the refusal then names.
    static QString TakeProfile();
    // Notes the folders that the profile's path goes through now, from the root down to the
    // profile's own folder (the Library's parent): a start once it has taken the profile, the
    // keeper at its start. A folder noted is one that was there.
    static void NoteProfileFolders();
    // A folder that holds the profile and whose path reaches no folder now (moved away or
    // removed, its mount gone, or something else put at its name): the home where the data
    // folder lies in it (SpecialFolders::ProfileBase), or one of the folders this program noted
    // (NoteProfileFolders), the one nearest the root; its path, else "". Nothing of the profile is
    // made then, neither by a start nor by a running program. A folder nobody noted (the data
    // folder of a first start outside the home, not made yet) is never gone.
    static QString Gone();
    // What stands at the path where a folder should be: "file", "named pipe", "socket", "device"
    // or "item"; "" when nothing does (or a folder).
    static QString InPlaceOf(const QString& path);
    // The words for the folder Gone names, saying what stands at its name when something does.
    static QString GoneText(const QString& gone);
    // Whether the folder is one that none of our programs makes: the home or a folder above it,
    // or one that the profile's path went through (NoteProfileFolders), which is gone now.
    static bool NeverMade(const QString& folder);
    // The same judgement, making nothing: what follows the profile's path once started (a reread
    // of the daemon's settings, the keeper's start of its program and its log) neither reads nor
    // writes in what another user put there since.
    static QString ProfileRefusal();
    // The judgement of a profile (a Library folder) by its path, as a start judges its own, on
    // what that path reaches now (nothing of it is judged gone): what the running instance claims
    // of its profile.
    static QString ProfileRefusalOf(const QString& library);
    // What OpenInProfile makes where it is missing, 0700: nothing; the folders below the Library;
    // those and the profile's folder and the Library, as a start takes them.
    enum class Making { Nothing, BelowLibrary, Profile };
    // The folder at path, the Library or one in it, opened (the caller closes the descriptor) where
    // a start would take the profile now, for what is written in it to go from the descriptor: the
    // Library is opened first and judged after, and counts only while its path still reaches it;
    // each folder below it must be a folder of ours no one else can write, and a link there is not
    // followed. -1 with refusal (when given) in a start's words, or with refusal "" and errno
    // saying why where there is no such folder to be had (the Library not there, and not to be
    // made: nothing is made in its place).
    static int OpenInProfile(const QString& path, Making making, QString* refusal = nullptr);

private:
    static QString JudgeProfile(bool take, const QString& library);
};

} // namespace tavrin::platform
