// Korvalin_Updater's entry point: the build's public key and the command line, handed to the run.
#include "KorvalinBuild.h"
#include "updater/release/ReleaseSignature.h"
#include "updater/win32/Entry.h"

int wmain(int argc, wchar_t** argv) {
  return Korvalin::Updater::Win32Main(argc, argv, Korvalin::Release::DecodePublicKey(Korvalin::Build::kUpdatePublicKey));
}
