#pragma once

#include <QIcon>

namespace orvek {

// The application's icon: a handheld terminal sending a signed parcel note.
QIcon ApplicationIcon();

}  // namespace orvek
