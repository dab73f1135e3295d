#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

// Process-wide daemon connection settings of the module tavrin: plain state, no instance.
namespace tavrin {

inline QString mHost;
inline qint64 mPort = 0;
inline bool mSSL = false;
inline QString mAPIKey;              // sent only in the X-API-Key header; never traced or shown
inline QString mMyID;                // this device's ID, from the daemon status
inline bool mDebuggingEnabled = false;
inline bool mSystemLoggingEnabled = false;
inline QString tavrindVersion;
// Runs from the moment this process first loaded the daemon's launch agent: a daemon that makes its
// keys on a first start refuses connections for a few seconds after that.
inline QElapsedTimer mDaemonAgentLoaded;

// The port the daemon listens on when config.xml names none.
inline constexpr qint64 kDefaultApiPort = 8384;

// The daemon's base URL without a trailing "/": scheme, host, ":" and port.
QString GetConnectionString();

// The daemon's home folder "com.tavrin.tavrind" in the application-support folder when it exists,
// else empty. Never creates it.
QString GetTavrindFolder();

// The whole text of the daemon's config.xml; empty when the folder or file is missing. One that
// exists but cannot be read (not a regular file, no access, larger than any real one: over
// platform::RegularFile::kWholeCap) throws IOException, which says why.
QByteArray ReadConfigXML();

// The daemon's REST listener as its config.xml names it, read as the daemon reads its file: of
// the children of the root's gui elements, the last "address" and the last "apikey" count, in
// one element as between elements (a later element of a name sets the value again; a gui element
// without one leaves the earlier one in place). Elements go by their local name, so a prefixed
// "x:gui" is a gui element too. Parsed as XML, so that a comment, a CDATA section or an element
// deeper down that only looks like one counts for nothing. The text is parsed once for both, and
// only as far as a gui element can still follow: the rest of a UTF-8 text is looked through for
// the start of one as bytes and left unparsed when it holds none; any other text (UTF-16, another
// declared encoding, entities of its own) is parsed whole. A text that is not well-formed up to
// there gives nothing (the daemon cannot read it either); one damaged only after the last gui
// element gives what that element names, and so does Diagnosis, which reads the whole text and
// says where it is damaged. A byte that is no UTF-8 is damage at its own place, wherever it lies
// (XmlTextDevice).
struct ConfigXmlListener {
    QString address;   // the address element's text, trimmed
    QString apiKey;    // the apikey element's text, trimmed
    // The port text: what follows the address's last ":" (so "127.0.0.1:8384" and "[::1]:8384"
    // both give "8384"); empty when there is none.
    QByteArray PortText() const;
    // The usable port: the whole number at the start of the port text when it lies from 1 to
    // 65535 (a fraction is cut off); 0 for anything else.
    qint64 Port() const;
};
ConfigXmlListener ConfigXmlListenerOf(const QByteArray& xml);
// The same, the whole text parsed; damage (when given) says why it is not well-formed XML ("" when
// it is): "Premature end of document. (line 12, column 1)".
ConfigXmlListener ConfigXmlDiagnosis(const QByteArray& xml, QString* damage);
// Parses made of config.xml texts, the characters they took in, and the bytes looked through
// besides (to find how far the reader has come and whether a gui element follows), for tests.
struct ConfigXmlParses {
    quint64 parses = 0;
    qint64 characters = 0;
    qint64 bytesLookedAt = 0;
};
ConfigXmlParses ConfigXmlParsesMade();

// ConfigXmlListenerOf(xml).PortText().
QByteArray ExtractPortFromConfigXML(const QByteArray& xml);
// ConfigXmlListenerOf(xml).Port().
qint64 ApiPortFromConfigXML(const QByteArray& xml);
// The same for the file as it is now; 0 on any failure. Never throws, never waits.
qint64 ConfigXmlApiPort();
// ConfigXmlListenerOf(xml).apiKey.
QString ExtractApiKeyFromConfigXML(const QByteArray& xml);
// Sets mPort from config.xml (ConfigXmlApiPort), or to 8384 when it gives none. Returns whether the
// port came from config.xml. Never throws and never waits: start-up waits for the daemon's
// config.xml before it calls this, without blocking the event loop.
bool SetApiPort();

// Sets tavrindVersion from the installed daemon program's answer to "-version" ("tavrind v1.2.3 ...":
// "1.2.3"). The program runs with that single argument, never through a shell, and only as checked
// (platform::CheckedProgram). No program: the version stays as it was. A non-zero exit or no version
// in the output: empty. A program that cannot be started or does not end in time: empty, and throws
// RuntimeException; one that may not run throws with platform::CheckedProgram's refusal text as its
// message and its error number (CheckedProgram::kDaemonProgramRefused).
void GetTavrindVersion();

// The host label in front of the service's web domain, the domain, and the web portal's address
// ("https://" + label + "." + domain + "/").
QString tavrinhost();
QString kWebDomain();
QString kAdminPortalUrl();

} // namespace tavrin
