/*
 * Holds key bytes in a vector that is overwritten with OPENSSL_cleanse before its storage is
 * released or replaced; a move hands the buffer over and leaves the source empty, so the source's
 * destructor has nothing left to wipe.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include <openssl/crypto.h>

namespace kb::bitlocker {

// Key material: wiped with OPENSSL_cleanse when it goes away. Move-only so that no
// stray copy outlives the wipe.
class SecretBytes
{
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : m_bytes(size) {}
    SecretBytes(const std::uint8_t* data, std::size_t size) : m_bytes(data, data + size) {}
    ~SecretBytes() { Wipe(); }
    // Clearing the moved-from vector leaves it empty, so its own Wipe skips it.
    SecretBytes(SecretBytes&& other) noexcept : m_bytes(std::move(other.m_bytes)) { other.m_bytes.clear(); }
    SecretBytes& operator=(SecretBytes&& other) noexcept
    {
        if (this != &other) {
            // The old bytes are wiped before the vector takes over the other buffer, which would
            // otherwise free them unwiped.
            Wipe();
            m_bytes = std::move(other.m_bytes);
            other.m_bytes.clear();
        }
        return *this;
    }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    std::uint8_t* data() { return m_bytes.data(); }
    const std::uint8_t* data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }

private:
    void Wipe()
    {
        if (!m_bytes.empty())
            OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
    }

    std::vector<std::uint8_t> m_bytes;
};

}  // namespace kb::bitlocker
