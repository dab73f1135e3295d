#pragma once

// The application's pictures, one accessor per picture, named as the picture. An accessor reads
// its picture from the compiled-in resources on first use and hands out the same picture
// (QPixmap, implicitly shared: equal cacheKey()) on every later call. A picture that cannot be
// read gives a null QPixmap and is looked for again on the next call.
//
// Names: subject, nominal size, appearance. "lt" is the light-coloured drawing (shown in the
// dark appearance), "dk" the dark-coloured one (shown in the light appearance). The partner logo
// and the engraved folder icon name the appearance they serve instead ("...dk" is for dark).

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <functional>

#define TAVRIN_PICTURES(X)                                                                         \
    X(chartnetwork20lt) X(chartnetwork20dk) X(directions20lt) X(directions20dk) X(download20lt)    \
    X(download20dk) X(upload20lt) X(upload20dk) X(inbound20lt) X(outbound20lt) X(hdd20lt)          \
    X(hdd20dk) X(info20lt) X(info20dk) X(memory20lt) X(memory20dk) X(microchip20lt)                \
    X(microchip20dk) X(plus20lt) X(plus20dk) X(search20lt) X(search20dk) X(devices20lt)            \
    X(devices20dk) X(folders20lt) X(folders20dk) X(folder20lt) X(envelope20lt) X(pause20lt)        \
    X(restart20lt) X(timeslt) X(timesdk) X(cog32lt) X(cog32dk) X(devicefolder32lt)                 \
    X(devicefolder32dk) X(chartnetwork32lt) X(chartnetwork32dk) X(tools32lt) X(tools32dk)          \
    X(devices32lt) X(devices32dk) X(folders32lt) X(folders32dk) X(exchange32lt)                    \
    X(exclamationtriangle32lt) X(exclamationtriangle32dk) X(info64lt) X(info64dk) X(question64lt)  \
    X(question64dk) X(warn64lt) X(warn64dk) X(stop64lt) X(stop64dk) X(circle20blue)                \
    X(circle20gray) X(circle20green) X(circle20orange) X(circle20red) X(circle20yellow)            \
    X(appicon256) X(appicongold128) X(tavrinfoldericonengraved1024)                                \
    X(tavrinfoldericonengraved1024dk) X(mainwindowpartnerlt) X(mainwindowpartnerdk)            \
    X(aboutpartner)

#define TAVRIN_DECLARE_PICTURE(name) QPixmap name();
TAVRIN_PICTURES(TAVRIN_DECLARE_PICTURE)
#undef TAVRIN_DECLARE_PICTURE

namespace tavrin::pictures {

using Loader = std::function<QPixmap(const QString& name)>;

// Every picture name, in the order above.
QStringList AllNames();
// The picture of a name through its accessor (null for an unknown name), for code that picks
// a picture by name.
QPixmap ByName(const QString& name);
// Reads a picture from the resources without caching; null when there is none.
QPixmap LoadFromResources(const QString& name);

// The one rule for icons: the light drawing ("lt") in the dark appearance, the dark drawing
// ("dk") in the light one, so an icon always stands out from the palette it is shown on. A
// subject drawn only light is shown in the light appearance in the dark drawings' colour. The
// subject is the picture name without its ending ("search20"); a full name ("search20lt")
// is taken by its subject.
QPixmap ForAppearance(const QString& subjectOrName, bool darkAppearance);
// The colour of every dark drawing.
QColor DarkDrawingColour();

// Tests only: replace the resource reader (nullptr restores it) and forget every cached picture.
void SetLoaderForTests(Loader loader);
void ResetCachesForTests();

namespace detail {
QPixmap Cached(const QString& name);
}

} // namespace tavrin::pictures
