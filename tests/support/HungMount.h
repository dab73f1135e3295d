#pragma once

#include "support/FuseMount.h"

// A file system mounted at a folder that never answers a look-up: the folder itself can be looked
// at, every name under it waits for ever (as a FUSE mount whose server hangs, or a network home
// whose server is gone); with rootAnswers false, so does every look at the folder itself that asks
// the server (one that trusts only what the kernel keeps does not wait). Its connection is aborted
// when it goes, so nothing waits on it after.
class HungMount : public FuseMount {
public:
    explicit HungMount(const QString& folder, bool rootAnswers = true);
    ~HungMount() override;

private:
    void Answer(const fuse_in_header& request, const QByteArray& body) override;

    bool mRootAnswers = true;
};
