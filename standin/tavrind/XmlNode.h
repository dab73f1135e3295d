#pragma once

#include <QList>
#include <QPair>
#include <QString>

class QIODevice;
class QXmlStreamReader;
class QXmlStreamWriter;

// A small element tree read and written with the stream classes, enough to carry config.xml
// through unchanged where we do not interpret it.
class XmlNode {
public:
    QString name;
    QList<QPair<QString, QString>> attributes;
    QString text;
    QList<XmlNode> children;

    QString attribute(const QString& key) const;
    bool hasAttribute(const QString& key) const;
    void setAttribute(const QString& key, const QString& value);

    // Parses a whole document; the result is the root element. Throws nothing: returns false and
    // fills errorText when the text is not well-formed.
    static bool parse(const QByteArray& data, XmlNode* root, QString* errorText);
    QByteArray toXml() const;

private:
    static XmlNode readElement(QXmlStreamReader& reader);
    void write(QXmlStreamWriter& writer) const;
};
