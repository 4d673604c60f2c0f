/*
 * Keeps pointers to the registered resource tables and searches them by id in order of
 * registration, so the first entry with an id wins and an unknown id gives null.
 */
#include "platform/user32/resources.h"

#include <vector>

namespace {

// Built on first use, so a static registration in another source file finds the list ready
// whatever the order of initialisation.
std::vector<const ResourceTable*>& Tables()
{
    static std::vector<const ResourceTable*> tables;
    return tables;
}

template <typename T>
const T* Find(UINT id, const T* const* ResourceTable::*items, std::size_t ResourceTable::*count)
{
    for (const ResourceTable* table : Tables())
        for (std::size_t i = 0; i < table->*count; ++i)
            if ((table->*items)[i]->id == id) return (table->*items)[i];
    return nullptr;
}

}  // namespace

// Only the address is kept: the table must outlive the lookups.
ResourceRegistration::ResourceRegistration(const ResourceTable& table) { Tables().push_back(&table); }

const DialogTemplate* FindDialogTemplate(UINT id) { return Find(id, &ResourceTable::dialogs, &ResourceTable::dialogCount); }
const IconResource* FindIconResource(UINT id) { return Find(id, &ResourceTable::icons, &ResourceTable::iconCount); }
const BitmapResource* FindBitmapResource(UINT id) { return Find(id, &ResourceTable::bitmaps, &ResourceTable::bitmapCount); }
