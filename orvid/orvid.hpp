// Everything a caller of orvid needs, in one include.
#pragma once

#include "orvid/api.hpp"
#include "orvid/canonicalJson.hpp"
#include "orvid/canonicalization.hpp"
#include "orvid/compactionApi.hpp"
#include "orvid/context.hpp"
#include "orvid/contextApi.hpp"
#include "orvid/documentLoader.hpp"
#include "orvid/error.hpp"
#include "orvid/htmlDocument.hpp"
#include "orvid/jsonUtils.hpp"
#include "orvid/rdfApi.hpp"
#include "orvid/rdfDataset.hpp"
#include "orvid/rdfReader.hpp"
#include "orvid/utils.hpp"
#include "orvid/version.hpp"
