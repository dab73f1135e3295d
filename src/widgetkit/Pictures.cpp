#include "widgetkit/Pictures.h"

#include "base/ApplicationScoped.h"

#include <QHash>
#include <QPainter>

// The pictures are compiled into the static core library, whose resource initialiser the linker
// keeps only when something refers to it.
static void initPictureResources()
{
    Q_INIT_RESOURCE(pictures);
}

namespace tavrin::pictures {

namespace {
Loader& loaderOverride()
{
    static Loader loader;
    return loader;
}

// The pictures read, by name, and the dark drawings made of light ones: they go with the
// application object, as pictures may not outlive it.
struct Derived {
    qint64 sourceKey = 0;
    QPixmap picture;
};
struct DerivedTag;
QHash<QString, QPixmap>& cached()
{
    return ApplicationScoped<QHash<QString, QPixmap>>::Value();
}
QHash<QString, Derived>& derived()
{
    return ApplicationScoped<QHash<QString, Derived>, DerivedTag>::Value();
}
} // namespace

QPixmap LoadFromResources(const QString& name)
{
    static const bool initialised = (initPictureResources(), true);
    Q_UNUSED(initialised);
    return QPixmap(QStringLiteral(":/pictures/") + name + QStringLiteral(".svg"));
}

namespace detail {
QPixmap Cached(const QString& name)
{
    if (const auto found = cached().constFind(name); found != cached().cend() && !found->isNull())
        return *found;
    // An exception from the reader leaves the cache as it was and reaches the caller.
    const QPixmap picture = loaderOverride() ? loaderOverride()(name) : LoadFromResources(name);
    cached().insert(name, picture);
    return picture;
}
} // namespace detail

void SetLoaderForTests(Loader loader)
{
    loaderOverride() = std::move(loader);
    ResetCachesForTests();
}

void ResetCachesForTests()
{
    cached().clear();
    derived().clear();
}

QStringList AllNames()
{
    static const QStringList names = {
#define TAVRIN_NAME_OF_PICTURE(name) QStringLiteral(#name),
        TAVRIN_PICTURES(TAVRIN_NAME_OF_PICTURE)
#undef TAVRIN_NAME_OF_PICTURE
    };
    return names;
}

QPixmap ByName(const QString& name)
{
    using Accessor = QPixmap (*)();
    static const QHash<QString, Accessor> accessors = {
#define TAVRIN_ACCESSOR_OF_PICTURE(name) {QStringLiteral(#name), &::name},
        TAVRIN_PICTURES(TAVRIN_ACCESSOR_OF_PICTURE)
#undef TAVRIN_ACCESSOR_OF_PICTURE
    };
    const Accessor accessor = accessors.value(name, nullptr);
    return accessor ? accessor() : QPixmap();
}

QColor DarkDrawingColour()
{
    return QColor(0x3A, 0x3A, 0x3A);
}

QPixmap ForAppearance(const QString& subjectOrName, bool darkAppearance)
{
    QString subject = subjectOrName;
    if (subject.endsWith(QLatin1String("lt")) || subject.endsWith(QLatin1String("dk")))
        subject.chop(2);
    const QPixmap light = ByName(subject + QStringLiteral("lt"));
    if (darkAppearance)
        return light;
    if (AllNames().contains(subject + QStringLiteral("dk")))
        return ByName(subject + QStringLiteral("dk"));
    if (light.isNull())
        return light;

    // The light drawing's shape in the dark colour, made once per picture.
    Derived& entry = derived()[subject];
    if (entry.sourceKey != light.cacheKey() || entry.picture.isNull()) {
        QPixmap dark(light.size());
        dark.setDevicePixelRatio(light.devicePixelRatio());
        dark.fill(Qt::transparent);
        QPainter painter(&dark);
        painter.drawPixmap(0, 0, light);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(QPointF(0, 0), light.deviceIndependentSize()), DarkDrawingColour());
        painter.end();
        entry = {light.cacheKey(), dark};
    }
    return entry.picture;
}

} // namespace tavrin::pictures

#define TAVRIN_DEFINE_PICTURE(name)                                                                \
    QPixmap name()                                                                                 \
    {                                                                                              \
        return tavrin::pictures::detail::Cached(QStringLiteral(#name));                            \
    }
TAVRIN_PICTURES(TAVRIN_DEFINE_PICTURE)
#undef TAVRIN_DEFINE_PICTURE
