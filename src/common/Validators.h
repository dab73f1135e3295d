#pragma once

#include <QString>

// Identifiers and the tests of what users type or the daemon reports. Each pattern test searches
// the whole text once and passes when the pattern is found anywhere, anchored only where the
// pattern says so; none of them shows anything, the caller decides what to tell the user.
namespace tavrin {

// A new folder ID: hex digits 1-7 and 8-14 of an MD5 digest over this device's ID and the current
// time, then the first seven characters of this device's ID (mMyID), joined by "-".
QString GenerateFolderID();

// Exactly one device ID: 63 characters, eight groups of seven capital letters or digits.
bool IsDeviceID(const QString& text);
// The text holds a device ID between word boundaries.
bool VerifyMachineID(const QString& text);
// Exactly one device ID (as IsDeviceID) whose four check characters are right: the 56 characters
// without dashes are four blocks of 13 characters of the alphabet A-Z, 2-7 and one check character.
bool HasValidDeviceIDChecks(const QString& text);
// The check character of 13 characters of that alphabet; a null QChar when one is outside it.
QChar DeviceIDCheckCharacter(QStringView block);
// The one form a daemon keeps of a device ID: its 52 data characters decoded to the 32 bytes they
// carry and encoded again (so the last data character holds one bit and four zero bits), the
// check characters computed afresh, upper case, eight groups joined by "-". Takes the 56
// characters with or without dashes, in either case; gives "" for anything else.
QString CanonicalDeviceID(const QString& text);
// What a device ID is compared and filed by: its canonical form, or, for a text that is not a
// device ID, the text case-folded.
QString DeviceIDKey(const QString& text);
// Whether two texts name the same device: equal keys (as DeviceIDKey).
bool SameDeviceID(const QString& a, const QString& b);
// A 63-character device ID on two lines: the first 32 characters (ending with the "-" after the
// fourth group), the platform's line ending and the last 31; any other length gives "".
QString splitDeviceID(const QString& text);

// A whole decimal number (no range test).
bool IsStringIntegerValue(const QString& text);
// A whole number from 1 to 65535.
bool VerifyPort(const QString& text);

// The text holds four dotted octets (0-255), each followed by "." or the end of the text.
bool VerifyIPv4(const QString& text);
// The text, with its first "[" and first "]" taken out, holds an IPv6 address (full, compressed
// with "::", or ending in a dotted IPv4 part). Hex digits of either case.
bool VerifyIPv6(const QString& text);

// "default", or a text that begins with a scheme the daemon takes for a discovery server and
// goes on with a host and, when it gives one, a port from 1 to 65535.
bool VerifyDiscoveryAddress(const QString& text);
// "default", or the same with a scheme the daemon takes for a relay server.
bool VerifyRelayAddress(const QString& text);

} // namespace tavrin
