/*
 * Moves the initial message in without emitting a change signal.
 */
#include "StoreStatus.h"

StoreStatus::StoreStatus(QString message, QObject* parent) : QObject(parent), m_message(std::move(message)) {}
