#pragma once

#include <QString>

#include <memory>

namespace tavrin {

// The base of every row record. Rows are shared: a model, a controller's lookup tables and the
// view's row tags may all hold the same item, so items travel as ListItemPtr.
class ListItem {
public:
    virtual ~ListItem() = default;

    // "(" + text + ")": puts a detail in parentheses in a row text.
    virtual QString pwrap(const QString& text) const;
    // A name from outside as a row's texts show it: what would act or hide in it written out
    // (OutsideText::OnItsOwn), so that a line break in it makes no line of the tip.
    virtual QString qwrap(const QString& text) const;

    // The one-line text that the list filter searches; whoever builds the item sets it.
    QString rowText;
    // The multi-line detail text, shown as a cell tip by the lists that use it.
    QString expandedText;
};

using ListItemPtr = std::shared_ptr<ListItem>;

} // namespace tavrin
