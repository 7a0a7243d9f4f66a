"""The error orvid raises for what goes wrong in processing, and the warning
category of what a call left out without failing."""

from typing import Optional


class JsonLdError(ValueError):
    """A JSON-LD processing error, or a failure to load or read a document.

    ``code`` is the error's message, one of the library's error names for
    processing errors ("invalid IRI mapping", "loading document failed",
    ...) or the platform's own message for the rest (an HTTP failure, a
    JSON syntax error with its position). ``detail`` says more about this
    occurrence (the term, the path into the document, the loader's error),
    or is empty. ``index`` is the position of the failing item in a batch,
    or None.
    """

    def __init__(self, code: str, detail: str = "", index: Optional[int] = None):
        super().__init__(code, detail)
        self.code = code
        self.detail = detail
        self.index = index

    def __str__(self) -> str:
        text = f"{self.code}: {self.detail}" if self.detail else self.code
        return text if self.index is None else f"item {self.index}: {text}"

    def __reduce__(self):
        return (type(self), (self.code, self.detail, self.index), self.__dict__)


class OrvidWarning(UserWarning):
    """Something a call did without failing that its caller may want to know:
    what it left out of the result, and why (a quad whose IRI is not one, a
    language tag that is not well-formed). The text is the location in the
    document, then the message. Raised through :func:`warnings.warn`, so the
    usual filters apply (``warnings.simplefilter("error", OrvidWarning)``
    makes it an error).
    """
