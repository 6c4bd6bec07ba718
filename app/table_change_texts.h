#pragma once
#include "recovery/partition_listing.h"

#include <QString>

// Texts only the window shows about partition tables: what the listing of a disk could not read.

// What the window says under the listing: a GPT listed from its backup copy, a GPT whose copies
// are both damaged, where each EBR chain broke; empty when the tables were read whole.
QString ListingNoteText(const kb::recovery::PartitionListing& listing);
