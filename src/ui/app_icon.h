#pragma once

#include <QIcon>
#include <QImage>

namespace orvek {

// The application's icon: a handheld terminal sending a signed parcel note.
QIcon ApplicationIcon();
// The same at one size, as a Windows .ico holds it.
QImage ApplicationIconImage(int size);

}  // namespace orvek
