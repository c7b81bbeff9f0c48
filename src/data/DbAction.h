#pragma once

#include <QString>
#include <optional>

// The store actions, in their fixed order.
enum class DbAction { Stat, Load, Get, Put, PutMany, Delete, DeleteMany, Clear };

QString dbActionName(DbAction action);
std::optional<DbAction> dbActionFromName(const QString& name);
