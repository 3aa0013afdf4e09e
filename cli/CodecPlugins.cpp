/*
 * Looks up each plugin's factory symbol through PluginSymbol and wraps whatever the factory
 * returns in a unique_ptr, so an unresolved symbol gives an empty pointer. MakeMp4Muxer passes the
 * factory the address of the caller's sink, so that sink must outlive the muxer.
 */
#include "cli/CodecPlugins.h"

#include "cli/Plugins.h"

namespace tunelift::cli {

std::unique_ptr<mp4::Muxer> MakeMp4Muxer(mp4::ByteSink& sink) {
  const auto factory = reinterpret_cast<mp4::PluginFactory>(
      PluginSymbol("tunelift_mp4", mp4::kPluginFactoryName, "MP4 writer"));
  return std::unique_ptr<mp4::Muxer>(factory != nullptr ? factory(&sink) : nullptr);
}

std::unique_ptr<decode::AudioDecoder> MakeAudioDecoder() {
  const auto factory = reinterpret_cast<decode::PluginFactory>(
      PluginSymbol("tunelift_decode", decode::kPluginFactoryName, "audio decoder"));
  return std::unique_ptr<decode::AudioDecoder>(factory != nullptr ? factory() : nullptr);
}

}  // namespace tunelift::cli
