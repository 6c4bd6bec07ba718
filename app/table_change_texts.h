#pragma once
#include "recovery/partition_listing.h"
#include "recovery/partition_table_change.h"

#include <QString>

// The window's texts for what the partition-table code reports beyond the plain steps: why a
// change was refused, what the restore confirmation must warn about, and what the listing of a
// disk could not read.

// The message for a failed step that has no text of its own in the table-change messages
// (Refused, TablesChanged, SectorSize, ReadBack); empty for the others.
QString TableChangeRefusalText(const kb::recovery::TableChangeOutcome& outcome);

// The sentences added to the restore confirmation (entry 4 in use, an overlap); empty when none.
QString RestoreWarningText(const kb::recovery::VolumeRestorePlan& plan);

// What the window says under the listing: a GPT listed from its backup copy, a GPT whose copies
// are both damaged, where each EBR chain broke; empty when the tables were read whole.
QString ListingNoteText(const kb::recovery::PartitionListing& listing);
