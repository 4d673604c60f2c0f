/*
 * Gathers the dialog templates, the icon and the bitmap into one table and registers it during
 * static initialization.
 */
#include "platform/user32/resources.h"

#include "res/dialog_templates.h"
#include "res/pictures.h"

namespace {

const IconResource* const kIcons[] = {&g_icon128};
const BitmapResource* const kBitmaps[] = {&g_hiddenPicture};

// Each 1 is the length of the array before it and must grow with it.
const ResourceTable kTable = {g_dialogTemplates, g_dialogTemplateCount, kIcons, 1, kBitmaps, 1};

const ResourceRegistration kRegistration(kTable);

}  // namespace
