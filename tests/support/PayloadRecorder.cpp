/*
 * The payload is stored first, so it stays recorded when onUpdate throws.
 */
#include "PayloadRecorder.h"

void PayloadRecorder::Update(const QVariantMap& payload)
{
    payloads.append(payload);
    if (onUpdate)
        onUpdate(payload);
}
