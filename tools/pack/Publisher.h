/* Publisher: the publisher's own installer, a build of the stub with his
 * folder, title, names, version, icon and language.
 *
 * The stub's code is the same in every build; what varies is written into
 * its image: the build's values as one resource the stub reads at start
 * (stub/archive/SFXbuild.h), the version block Explorer shows, and the
 * icon.  An installer packed without any of these options is the default
 * build: the shipped image, byte for byte. */
#ifndef PACK_PUBLISHER_H
#define PACK_PUBLISHER_H

#include <stdint.h>

#include <string>
#include <vector>

struct PublisherOptions {
    std::string destination, title, icon, language, textsFile;
    std::string product, company, productVersion, description, copyright;
};

/* Whether any option asks for a build of the publisher's. */
bool IsPublisherBuild(const PublisherOptions &options);
/* Refuses what no build can carry (limits, control characters, a
 * destination Windows refuses or that climbs out, a version that is not
 * numeric, an unknown language, an icon that is not one, an incomplete
 * texts file), before any output is made. */
void CheckPublisherOptions(const PublisherOptions &options);
/* The image of the publisher's build from the stub's: outputName is the
 * installer's file name, for the version block. */
std::vector<uint8_t> PublisherImage(const std::vector<uint8_t> &stub, const PublisherOptions &options,
                                    const std::string &outputName);
/* The limits, for --help. */
std::string PublisherLimitsText();

#endif
