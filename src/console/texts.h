// The screen texts of the dialogue, in code page 860, and where they stand.
#pragma once

#include <cstddef>
#include <string_view>

namespace conv::console::text {

// A hex escape swallows every hex digit after it, so a letter a-f after an escaped byte
// starts a new literal.
inline constexpr std::string_view kTitle = "Conversor de Formatos SOLVARO-PC     v: 1.1";
inline constexpr std::string_view kTitleRule = "--------------------------------     r:  02 ";
inline constexpr std::string_view kOptionEnd = "0. Fim da Convers\x84o";
inline constexpr std::string_view kPromptOption = "Escolha op\x87\x84o  : ";
inline constexpr std::string_view kPromptSource = "Arquivo origem : ";
inline constexpr std::string_view kPromptDestination = "Arquivo destino: ";

inline constexpr std::string_view kDone = "Convers\x84o efetuada";
inline constexpr std::size_t kDoneWidth = 45;
inline constexpr std::string_view kInvalidOption = "Opc\x84o inv\xA0lida";
inline constexpr std::string_view kNotDone = "Convers\x84o n\x84o efetuada";
inline constexpr std::size_t kInvalidWidth = 37;

inline constexpr std::string_view kWorking = "Aguarde, processando ...";
inline constexpr std::string_view kSourceMissing = "Arquivo origem n\x84o existe";
inline constexpr std::size_t kSourceMissingWidth = 58;
inline constexpr std::string_view kOverwrite = "Arquivo destino ja' existe. Sobrep\x94" "e ? (S/N) ";
inline constexpr std::string_view kDiskFull = "Disco cheio";
inline constexpr std::size_t kDiskFullWidth = 50;
// Follows the source name.
inline constexpr std::string_view kNotNative = " N\x84o e' um arquivo Solvaro(KOR/DOS)";
// The source ended before its last cell, or could not be read to its end.
inline constexpr std::string_view kSourceTruncated = "Arquivo origem incompleto";
inline constexpr std::string_view kSourceUnreadable = "Erro de leitura no arquivo origem";
inline constexpr std::size_t kSourceErrorWidth = 58;
// A formula of the older edition names a function this system does not know: the program ends.
inline constexpr std::string_view kUnknownFunction = "Erro: fun\x87\x84o n\x84o identificada     ";

// Rows and columns.
inline constexpr int kMessageColumn = 17;
inline constexpr int kAnswerColumn = 34;
inline constexpr int kOptionRow = 17, kSourceRow = 18, kDestinationRow = 19;
inline constexpr int kFirstMessageRow = 20;
inline constexpr int kQuestionRow = 23, kStatusRow = 24;

}  // namespace conv::console::text
