/*
 * Turns an XML document into a tree of plain values and back. parse() finds the root and hands it
 * to readElement(), which calls itself for each child; write() walks the tree the same way for
 * toXml(). Elements and attributes keep their order, while comments, processing instructions and
 * the original layout are not carried over.
 */
#include "XmlNode.h"

#include "common/XmlTextDevice.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

// A missing attribute compares equal to an empty one; hasAttribute() tells them apart.
QString XmlNode::attribute(const QString& key) const
{
    for (const auto& pair : attributes)
        if (pair.first == key)
            return pair.second;
    return {};
}

bool XmlNode::hasAttribute(const QString& key) const
{
    for (const auto& pair : attributes)
        if (pair.first == key)
            return true;
    return false;
}

// A replaced value keeps its place and a new key goes to the end, so the written order stays
// stable.
void XmlNode::setAttribute(const QString& key, const QString& value)
{
    for (auto& pair : attributes) {
        if (pair.first == key) {
            pair.second = value;
            return;
        }
    }
    attributes.append({key, value});
}

// The reader must stand on a start tag; on return it stands on the matching end tag, so the
// caller's loop goes on with the next sibling.
XmlNode XmlNode::readElement(QXmlStreamReader& reader)
{
    XmlNode node;
    node.name = reader.name().toString();
    // Taken before the first readNext(), which leaves the start tag and its attributes behind.
    for (const auto& attr : reader.attributes())
        node.attributes.append({attr.qualifiedName().toString(), attr.value().toString()});
    // atEnd() is also true after an error, so damaged input ends every level of the recursion and
    // parse() reports it.
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement)
            node.children.append(readElement(reader));
        else if (token == QXmlStreamReader::Characters && !reader.isWhitespace())
            node.text += reader.text();
        else if (token == QXmlStreamReader::Characters && node.children.isEmpty())
            node.text += reader.text();
        else if (token == QXmlStreamReader::EndElement)
            break;
    }
    // Blanks are gathered until the first child appears. A leaf therefore keeps its text exactly,
    // while a parent sheds its indentation here.
    if (!node.children.isEmpty())
        node.text = node.text.trimmed();
    return node;
}

bool XmlNode::parse(const QByteArray& data, XmlNode* root, QString* errorText)
{
    // Damage where it lies, a byte that is no UTF-8 included, as the application finds it.
    tavrin::XmlTextDevice device(data);
    QXmlStreamReader reader(&device);
    // Names go by their local part, a prefix declared or not, and in exact case, as the daemon
    // reads its file.
    reader.setNamespaceProcessing(false);
    bool found = false;
    // Reading goes on after the root, since damage behind it shows only once the reader gets
    // there. By then *root is already filled, so it counts only when parse() returns true.
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && !found) {
            *root = readElement(reader);
            found = true;
        }
    }
    const tavrin::XmlTextDevice::Damage damage = device.DamageOf(reader);
    if (damage.error != QXmlStreamReader::NoError) {
        if (errorText)
            *errorText = QStringLiteral("line %1: %2").arg(damage.line).arg(damage.message);
        return false;
    }
    if (!found) {
        if (errorText)
            *errorText = QStringLiteral("no root element");
        return false;
    }
    return true;
}

void XmlNode::write(QXmlStreamWriter& writer) const
{
    writer.writeStartElement(name);
    for (const auto& pair : attributes)
        writer.writeAttribute(pair.first, pair.second);
    // Text is written for leaves only; an element with children gets just those.
    if (children.isEmpty()) {
        if (!text.isEmpty())
            writer.writeCharacters(text);
    } else {
        for (const auto& child : children)
            child.write(writer);
    }
    writer.writeEndElement();
}

QByteArray XmlNode::toXml() const
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    write(writer);
    writer.writeEndDocument();
    return out;
}
