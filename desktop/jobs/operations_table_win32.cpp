/*
 * Keeps one operations table for the process in a function-local static; installing overwrites it
 * whole, and callers read it by const reference.
 */
#include "desktop/jobs/operations_table.h"

namespace qbzip {

namespace {

OperationsTable& InstalledTable() {
  static OperationsTable table;
  return table;
}

}  // namespace

void InstallOperations(const OperationsTable& table) { InstalledTable() = table; }

const OperationsTable& Operations() { return InstalledTable(); }

}  // namespace qbzip
