#pragma once

#include "provisioning/XmlNode.h"

#include <QByteArray>

namespace tavrin {

// A whole XML file as an ordered tree: read with QXmlStreamReader, written with QXmlStreamWriter.
// Element, attribute and child order, white space between elements, comments and processing
// instructions survive a round trip; the XML declaration is not written back.
class XmlDocument {
public:
    // Raises RuntimeException for text that is not well-formed XML or has no root element.
    static XmlDocument Parse(const QByteArray& text);

    XmlNode& root() { return mRoot; }
    const XmlNode& root() const { return mRoot; }

    // The document without an XML declaration, ending with a line end.
    QByteArray Serialize() const;

private:
    XmlDocument() : mRoot(XmlNode::Element(QString())) {}

    QString mDoctype;
    std::vector<XmlNode> mProlog;   // comments and processing instructions before the root
    XmlNode mRoot;
    std::vector<XmlNode> mEpilog;   // and after it
};

} // namespace tavrin
