// How a phase of a pass ended. A phase that does not reach the end of its rows
// ends the pass with it (SyncPass runs no invoice phase after such a closing
// phase); the next pass starts from the database again and uploads the rest.
//
//   kDatabaseLost   the database connection was lost in the middle of the phase
//                   and could not be opened again (ConnectionLost reached a row's
//                   failure boundary): the row is handled as any failed row and
//                   the phase writes kDatabaseLost, so that no row is uploaded
//                   while none can be marked; only the row in flight is sent twice.
//   kOutOfMemory    memory ran out (std::bad_alloc) anywhere in the phase: the
//                   phase writes its line (kClosingsOutOfMemory or
//                   kInvoicesOutOfMemory) and the rest waits for the next pass,
//                   when the memory the pass held has been given back. A row's
//                   own failure line names it kOutOfMemoryText.
//   kEndRequested   the agent was asked to end (SyncPassSetup::end_requested):
//                   seen at the next row boundary, after the row in flight was
//                   handled and marked; nothing is written to the log.
#pragma once

namespace quorbin {

enum class PhaseEnd { kAllRows, kDatabaseLost, kOutOfMemory, kEndRequested };

inline constexpr const char* kDatabaseLost =
    "Conexão com o banco de dados perdida, o restante fica para a próxima sincronia.";

inline constexpr const char* kClosingsOutOfMemory =
    "Memória insuficiente na fase de fechamentos: o restante fica para a próxima sincronia.";
inline constexpr const char* kInvoicesOutOfMemory =
    "Memória insuficiente na fase de notas: o restante fica para a próxima sincronia.";
// What a row's failure line says of a std::bad_alloc.
inline constexpr const char* kOutOfMemoryText = "memória insuficiente";

}  // namespace quorbin
