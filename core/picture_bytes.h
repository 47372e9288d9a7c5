// A look at picture file bytes before they reach the image decoder.
//
//   std::string why;
//   if (!picture_bytes_fit(bytes, size, &why)) refuse(why);
//
// The decoder sizes its buffers from the lengths a file declares and only then
// finds out that the bytes aren't there: a PNG of a few hundred bytes whose
// chunk claims a gigabyte has it ask for that much memory. Files whose declared
// lengths run past their end are refused here, so every buffer the decoder
// sizes from a length is backed by bytes that exist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qm {

// False with a short reason in *why ("a PNG chunk runs past the end of the
// file") when a PNG's chunk lengths don't fit the bytes, or for a PNM of 16
// bits a channel; every other format, and the files that fit, pass unchanged.
bool picture_bytes_fit(const uint8_t* bytes, size_t size, std::string* why);

}  // namespace qm
