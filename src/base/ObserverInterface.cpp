/*
 * Makes the token whose expiry, at destruction, tells subjects the observer is gone.
 */
#include "base/ObserverInterface.h"

ObserverInterface::ObserverInterface() : mAlive(std::make_shared<char>(0)) {}

ObserverInterface::~ObserverInterface() = default;
