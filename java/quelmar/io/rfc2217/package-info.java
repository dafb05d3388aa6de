/**
 * Internal to Serovix, not part of its API: RFC 2217 (Telnet with the COM port option) as both
 * of its sides speak it, shared by the library's network ports and the {@code serovix serve}
 * port server. The module does not export this package; it may change in any release.
 */
package quelmar.io.rfc2217;
