#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <vector>

namespace tavrin {

// One node of an ordered XML tree (XmlDocument). Elements keep their attributes and children in
// document order, so a file can be edited and written back with everything else left in place.
class XmlNode {
public:
    enum class Kind { Element, Text, CData, Comment, ProcessingInstruction };

    static XmlNode Element(const QString& name);
    static XmlNode TextNode(const QString& text);

    Kind kind() const { return mKind; }
    // An element of this local name, whatever its prefix, in this letter case: as the daemon
    // reads its file, so "x:folder" is a folder and "Folder" is not.
    bool isElementNamed(const QString& name) const;

    // Element name, or processing-instruction target.
    QString name() const { return mName; }
    // Text, CDATA or comment content, or processing-instruction data.
    QString text() const { return mText; }
    void setText(const QString& text) { mText = text; }

    const QList<QPair<QString, QString>>& attributes() const { return mAttributes; }
    // A missing attribute reads as "".
    QString attribute(const QString& name) const;
    // Replaces the value in place, or appends a new attribute at the end.
    void setAttribute(const QString& name, const QString& value);

    std::vector<XmlNode>& children() { return mChildren; }
    const std::vector<XmlNode>& children() const { return mChildren; }
    void appendChild(XmlNode child) { mChildren.push_back(std::move(child)); }
    void insertChild(std::size_t index, XmlNode child);

private:
    friend class XmlDocument;
    XmlNode(Kind kind, QString name, QString text);

    Kind mKind = Kind::Element;
    QString mName;
    QString mText;
    QList<QPair<QString, QString>> mAttributes;
    std::vector<XmlNode> mChildren;
};

} // namespace tavrin
