/*
 * Reads XML text into a tree of XmlNode values and writes such a tree back as text. Parse follows
 * the reader's tokens with a stack of open elements, and sorts what lies outside the root into a
 * prolog and an epilog. Serialize writes the doctype, prolog, root and epilog in that order, going
 * down the tree through writeNode. Text is held decoded in between, and the writer escapes it
 * again.
 */
#include "provisioning/XmlDocument.h"

#include "common/RuntimeException.h"
#include "common/XmlTextDevice.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace tavrin {

namespace {

void writeNode(QXmlStreamWriter& writer, const XmlNode& node)
{
    switch (node.kind()) {
    case XmlNode::Kind::Element:
        writer.writeStartElement(node.name());
        for (const auto& [name, value] : node.attributes())
            writer.writeAttribute(name, value);
        for (const XmlNode& child : node.children())
            writeNode(writer, child);
        writer.writeEndElement();
        break;
    // The node holds plain characters, so "a&amp;b" in the file is "a&b" here and the writer
    // restores the escape.
    case XmlNode::Kind::Text:
        writer.writeCharacters(node.text());
        break;
    case XmlNode::Kind::CData:
        writer.writeCDATA(node.text());
        break;
    case XmlNode::Kind::Comment:
        writer.writeComment(node.text());
        break;
    case XmlNode::Kind::ProcessingInstruction:
        writer.writeProcessingInstruction(node.name(), node.text());
        break;
    }
}

} // namespace

XmlDocument XmlDocument::Parse(const QByteArray& text)
{
    XmlDocument document;
    // Through a device, so that the reader decodes the text as it goes rather than all of it first,
    // and says where its first byte that is no UTF-8 lies rather than where its chunk begins.
    XmlTextDevice device(text);
    QXmlStreamReader reader(&device);
    // Prefixes stay part of the names and xmlns declarations arrive as ordinary attributes, so
    // both are written back as they were read.
    reader.setNamespaceProcessing(false);
    std::vector<XmlNode*> open; // the path from the root to the element being read
    bool rootSeen = false;

    auto addNode = [&](XmlNode node) {
        if (!open.empty())
            open.back()->appendChild(std::move(node));
        else if (!rootSeen)
            document.mProlog.push_back(std::move(node));
        else
            document.mEpilog.push_back(std::move(node));
    };

    // For <a><b/>t</a> the stack holds a, then a and b, then a again, so t lands in a after b. The
    // loop also ends at a parse error, leaving a partial tree that the check below discards by
    // throwing.
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            document.mDoctype = reader.text().toString();
            break;
        case QXmlStreamReader::StartElement: {
            XmlNode element = XmlNode::Element(reader.qualifiedName().toString());
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                element.mAttributes.append({attribute.qualifiedName().toString(), attribute.value().toString()});
            if (open.empty()) {
                document.mRoot = std::move(element);
                rootSeen = true;
                open.push_back(&document.mRoot);
            } else {
                open.back()->appendChild(std::move(element));
                // The pointer stays valid although appending can move a child vector's nodes: a
                // sibling is added only after this element has ended and left the stack.
                open.push_back(&open.back()->children().back());
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.empty())
                open.pop_back();
            break;
        // Characters outside the root are dropped, since Serialize puts its own line ends there.
        case QXmlStreamReader::Characters:
            if (!open.empty())
                addNode(XmlNode(reader.isCDATA() ? XmlNode::Kind::CData : XmlNode::Kind::Text, QString(),
                                reader.text().toString()));
            break;
        case QXmlStreamReader::EntityReference:
            if (!open.empty())
                addNode(XmlNode(XmlNode::Kind::Text, QString(), reader.text().toString()));
            break;
        case QXmlStreamReader::Comment:
            addNode(XmlNode(XmlNode::Kind::Comment, QString(), reader.text().toString()));
            break;
        case QXmlStreamReader::ProcessingInstruction:
            addNode(XmlNode(XmlNode::Kind::ProcessingInstruction, reader.processingInstructionTarget().toString(),
                            reader.processingInstructionData().toString()));
            break;
        default:
            break;
        }
    }
    const XmlTextDevice::Damage damage = device.DamageOf(reader);
    if (damage.error != QXmlStreamReader::NoError)
        throw RuntimeException(QStringLiteral("The XML text is not well-formed: ") + damage.Text(),
                               static_cast<int>(damage.error));
    if (!rootSeen)
        throw RuntimeException(QStringLiteral("The XML text has no root element"));
    return document;
}

QByteArray XmlDocument::Serialize() const
{
    QByteArray text;
    QXmlStreamWriter writer(&text);
    // White space between elements is already in the tree as text nodes; automatic formatting
    // would add more on each save.
    writer.setAutoFormatting(false);
    if (!mDoctype.isEmpty()) {
        writer.writeDTD(mDoctype);
        writer.writeCharacters(QStringLiteral("\n"));
    }
    for (const XmlNode& node : mProlog) {
        writeNode(writer, node);
        writer.writeCharacters(QStringLiteral("\n"));
    }
    writeNode(writer, mRoot);
    // The line end goes before each node here, not after it as in the prolog, because nothing has
    // ended the root's line yet. The last one written below then closes the file, with or without
    // an epilog.
    for (const XmlNode& node : mEpilog) {
        writer.writeCharacters(QStringLiteral("\n"));
        writeNode(writer, node);
    }
    writer.writeCharacters(QStringLiteral("\n"));
    return text;
}

} // namespace tavrin
