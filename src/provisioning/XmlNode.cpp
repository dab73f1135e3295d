/*
 * Holds the lookups and edits on a single tree node, which owns its children by value, so copying
 * a node copies its whole subtree.
 */
#include "provisioning/XmlNode.h"

namespace tavrin {

XmlNode::XmlNode(Kind kind, QString name, QString text) : mKind(kind), mName(std::move(name)), mText(std::move(text))
{
}

XmlNode XmlNode::Element(const QString& name)
{
    return XmlNode(Kind::Element, name, QString());
}

XmlNode XmlNode::TextNode(const QString& text)
{
    return XmlNode(Kind::Text, QString(), text);
}

// For "x:folder" the colon is at 1 and the name is cut from 2, giving "folder"; without a colon
// indexOf gives -1, so the cut starts at 0 and keeps the whole name.
bool XmlNode::isElementNamed(const QString& name) const
{
    // The local part: what follows the prefix's colon (a name holds one at most).
    return mKind == Kind::Element && QStringView(mName).sliced(mName.indexOf(QLatin1Char(':')) + 1) == name;
}

QString XmlNode::attribute(const QString& name) const
{
    for (const auto& [key, value] : mAttributes)
        if (key == name)
            return value;
    return QString();
}

void XmlNode::setAttribute(const QString& name, const QString& value)
{
    for (auto& attribute : mAttributes) {
        if (attribute.first == name) {
            attribute.second = value;
            return;
        }
    }
    mAttributes.append({name, value});
}

void XmlNode::insertChild(std::size_t index, XmlNode child)
{
    // An index past the end appends: with 3 children, 9 becomes 3. Inserting can move the
    // siblings, so pointers or references to them must be fetched again.
    if (index > mChildren.size())
        index = mChildren.size();
    mChildren.insert(mChildren.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
}

} // namespace tavrin
