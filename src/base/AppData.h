#pragma once

#include <QJsonObject>
#include <QString>

// The application's own small persistent store: named dictionaries kept in appdata.json in the
// support folder, read once when the store is made and written whole, atomically, on every store.
// Names are compared with regard to case. Dictionaries are values: a change to a fetched
// dictionary reaches the store only through Set (or the assignment form).
class AppData {
public:
    // Made empty, then filled from the file; a missing, unreadable or malformed file leaves it
    // empty without a report (the file stays as it is until the next store replaces it).
    AppData();

    // The dictionary of a name; an empty one when the name is absent or holds null. A stored
    // value that is not a dictionary throws tavrin::TypeMismatchException.
    QJsonObject Get(const QString& name) const;
    // Stores the dictionary under the name, replacing what was there, and rewrites the file.
    void Set(const QString& name, const QJsonObject& dictionary);

    // store[name] reads as Get; store[name] = dictionary stores as Set.
    class Entry {
    public:
        operator QJsonObject() const { return mStore.Get(mName); }
        Entry& operator=(const QJsonObject& dictionary)
        {
            mStore.Set(mName, dictionary);
            return *this;
        }

    private:
        friend class AppData;
        Entry(AppData& store, QString name) : mStore(store), mName(std::move(name)) {}
        AppData& mStore;
        QString mName;
    };
    Entry operator[](const QString& name) { return Entry(*this, name); }
    QJsonObject operator[](const QString& name) const { return Get(name); }

    // appdata.json in the support folder; empty when there is no support folder.
    static QString FilePath();

private:
    void Load();
    void Save() const;

    QJsonObject data;
};
