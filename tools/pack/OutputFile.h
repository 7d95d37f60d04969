/* OutputFile: the installer as it is written: a temporary file beside the
 * output, which only a finished installer replaces the output with, and
 * which a refusal or a signal removes, so that no half-written installer
 * is ever left looking finished. */
#ifndef PACK_OUTPUT_FILE_H
#define PACK_OUTPUT_FILE_H

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "../../stub/archive/SFXcrypt.h"
#include "PackEntry.h"

struct Output {
    FILE *file = nullptr;
    std::string path;   /* the output as the publisher named it */
    std::string target; /* what the finished file is renamed to */
    uint64_t position = 0;
};

/* A new temporary file for target (the output, or the file a link there
 * leads to), removed again if the packer is interrupted. */
Output OpenPartialOutput(const std::string &output, const std::string &target);
void WriteBytes(Output &out, const void *data, size_t size);
/* Writes data, encrypted in place first when keys are given. */
void WriteData(Output &out, uint8_t *data, size_t size, CipherKeys *keys);
void SeekOutput(Output &out, uint64_t position);
/* Closes the finished installer and renames it over the target. */
void PlaceOutput(Output &out);
/* Removes the temporary file of a write that did not finish. */
void DiscardPartialOutput();
/* The installer's size with one more entry; refuses when it reaches 4 GiB. */
void CheckInstallerSize(uint64_t bytes, const PackEntry &entry);

#endif
