#pragma once
#include "recovery/partition_listing.h"
#include "recovery/partition_table_change.h"

#include <QString>

// Texts only the window shows about partition tables: what the restore confirmation must warn
// about, and what the listing of a disk could not read.

// The sentences added to the restore confirmation (entry 4 in use, an overlap); empty when none.
QString RestoreWarningText(const kb::recovery::VolumeRestorePlan& plan);

// What the window says under the listing: a GPT listed from its backup copy, a GPT whose copies
// are both damaged, where each EBR chain broke; empty when the tables were read whole.
QString ListingNoteText(const kb::recovery::PartitionListing& listing);
